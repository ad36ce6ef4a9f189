// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The name a TLS client expects its peer's certificate to carry.

#include <string>
#include <string_view>

namespace kestrune::tls {

/// A peer's name as the certificate check needs it: a DNS name is sent as
/// SNI and matched against the certificate's DNS names; an IPv4 or IPv6
/// address is not sent (SNI carries names only) and is matched against the
/// certificate's IP addresses.
struct TlsServerName {
    std::string text;  // without the brackets of a written IPv6 address
    bool isAddress = false;
};

/// Sorts `name` ("example.org", "127.0.0.1", "::1", "[::1]").
TlsServerName ParseServerName(std::string_view name);

}  // namespace kestrune::tls
