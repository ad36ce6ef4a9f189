// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The TLS versions a client can be limited to.

#include <cstdint>

namespace kestrune {

/// The lowest TLS version a client offers.
enum TTLSVersion : std::uint8_t {
    tlsv1_2,  ///< TLS 1.2 and 1.3, as the client always offered
    tlsv1_3,  ///< TLS 1.3 only
};

}  // namespace kestrune
