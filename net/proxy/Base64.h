// SPDX-License-Identifier: MIT
#pragma once
// Base64 (RFC 4648, with padding), written into a caller's buffer so that a
// secret's encoding lives only where the caller can wipe it.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrune {

/// Appends the encoding of `bytes` to `out`, which must have room reserved
/// for it (Base64Length) so that it is not reallocated.
void AppendBase64(std::string_view bytes, std::vector<std::uint8_t>& out);
constexpr std::size_t Base64Length(std::size_t size) {
    return (size + 2) / 3 * 4;
}

}  // namespace kestrune
