// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Which kind of proxy a client goes through.

#include <cstdint>

namespace kestrune {

/// The proxy that a client's connection goes through to reach its host.
enum TProxyType : std::uint8_t {
    ptNone,         ///< none: the client connects to its host itself (the default)
    ptSocks5,       ///< a SOCKS5 proxy (RFC 1928), which resolves the host's name itself
    ptHttpConnect,  ///< an HTTP proxy's CONNECT tunnel (RFC 9110)
};

}  // namespace kestrune
