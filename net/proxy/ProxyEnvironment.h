// SPDX-License-Identifier: MIT
#pragma once
// The proxy that the environment names for a connection, read as curl reads
// it: all_proxy (or, when that is unset or empty, ALL_PROXY) names the proxy,
// no_proxy (or NO_PROXY, likewise) the hosts that go without it
// (NoProxyList.h). The proxy is a URL:
//
//   socks5://[user[:password]@]host[:port]    SOCKS5, the proxy resolves the name
//   socks5h://[user[:password]@]host[:port]   the same
//   http://[user[:password]@]host[:port]      HTTP CONNECT; no scheme means http
//
// with the user and password percent-decoded, an IPv6 host in brackets, and
// 1080 as the port when none is given, for either kind (curl's default for
// both). curl resolves the name itself for socks5:// and leaves it to the
// proxy for socks5h://; here the proxy resolves it for both, so that a name
// never reaches the local resolver when a proxy is set.
//
// The protocol-specific variables (http_proxy, https_proxy, ...) are not
// read: they name proxies for URLs of those schemes, and this client opens
// plain TCP connections, which curl and the others cover by all_proxy.

#include <kestrune/net/ProxyType.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune {

struct EnvironmentProxy {
    TProxyType type = ptNone;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;  // a secret: the caller takes it into wiped storage
    /// Why the environment's proxy cannot be used (type is then ptNone): a
    /// scheme this client does not speak, a malformed URL. A caller that
    /// connects directly instead would go around the user's proxy.
    std::string problem;
};

/// Gives a variable's value, or nullptr when it is unset (as getenv does).
using EnvironmentReader = std::function<const char*(const char* name)>;

/// The proxy for a connection to `host` on `port`: type ptNone when none is
/// set, when no_proxy exempts the host, or when the one set cannot be used
/// (problem says why).
EnvironmentProxy ReadEnvironmentProxy(std::string_view host, std::uint16_t port, const EnvironmentReader& getenv);

/// The proxy URL alone, as all_proxy holds it.
EnvironmentProxy ReadProxyUrl(std::string_view url);

}  // namespace kestrune
