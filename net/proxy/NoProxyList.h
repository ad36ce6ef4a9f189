// SPDX-License-Identifier: MIT
#pragma once
// Whether a host is exempt from the proxy by a no_proxy list, read as curl
// reads it (checked against curl 7.88.1: tests/proxy/no-proxy-cases.tsv):
//
// - entries are separated by commas or blanks, which are trimmed;
// - the value "*" alone exempts every host (a "*" among other entries, or
//   "*.example.com", is no wildcard and matches nothing);
// - a name exempts itself and every name under it ("example.com" and
//   ".example.com" both exempt "example.com" and "www.example.com", not
//   "notexample.com"), without regard to case or to a trailing dot;
// - an IP address or a CIDR range ("10.0.0.0/8", "2001:db8::/32") exempts
//   the addresses in it; names are never looked up, so "localhost" does not
//   exempt 127.0.0.1 nor the other way round.
//
// Where this reads more than curl 7.88 does, it reads what the entry plainly
// means: IPv6 addresses are compared as addresses and IPv6 ranges match
// (curl compares them as text, so "::1/128" or "2001:db8::/32" never match
// there), "/0" is the whole address space (curl reads it as no prefix), and
// a port suffix ("example.com:6379", "10.1.2.3:6379", "[::1]:6379") exempts
// the host on that port only (curl never matches such an entry).

#include <cstdint>
#include <string_view>

namespace kestrune {

/// True when `noProxy` exempts `host` (a name, or an IPv4 or IPv6 literal,
/// bracketed or not) on `port` from the proxy.
bool NoProxyListExempts(std::string_view noProxy, std::string_view host, std::uint16_t port);

}  // namespace kestrune
