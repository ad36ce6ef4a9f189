// SPDX-License-Identifier: MIT
#pragma once
// Whether a host is an IP address literal, read without any look-up.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

struct HostLiteral {
    enum class Kind : std::uint8_t { Name, IPv4, IPv6 };
    Kind kind = Kind::Name;
    /// The host without the brackets of an IPv6 literal.
    std::string text;
    /// The address in network order: 4 bytes for IPv4, 16 for IPv6.
    std::array<std::uint8_t, 16> bytes{};
};

/// Reads `host` as a dotted IPv4 address, an IPv6 address (bracketed or
/// not), or else a name. Only the strict forms count as addresses: "127.1"
/// is a name, which a proxy's resolver may still read as an address.
HostLiteral ReadHostLiteral(std::string_view host);

}  // namespace kestrune
