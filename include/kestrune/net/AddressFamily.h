// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Which address families a client connects over.

#include <cstdint>

namespace kestrune {

/// The addresses of a host that a client tries.
enum TAddressFamily : std::uint8_t {
    afIPv4,  ///< IPv4 only: the first IPv4 address, as the client always did
    afIPv6,  ///< IPv6 only
    afAny,   ///< both, interleaved and raced after RFC 8305 ("Happy Eyeballs")
    afUnix,  ///< a Unix domain socket: Host is its path (`@name` for Linux's abstract namespace); Port is not used
};

}  // namespace kestrune
