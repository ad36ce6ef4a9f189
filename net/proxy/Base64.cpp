// SPDX-License-Identifier: MIT
#include "net/proxy/Base64.h"

namespace kestrune {

// Encodes bytes as Base64 at the end of a buffer the caller has sized: whole groups of three bytes
// become four characters each, then a remainder of one or two bytes is padded to a full four.
void AppendBase64(std::string_view bytes, std::vector<std::uint8_t>& out) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        const std::uint32_t group = std::uint32_t{static_cast<std::uint8_t>(bytes[index])} << 16 |
                                    std::uint32_t{static_cast<std::uint8_t>(bytes[index + 1])} << 8 |
                                    std::uint32_t{static_cast<std::uint8_t>(bytes[index + 2])};
        for (int shift = 18; shift >= 0; shift -= 6) {
            out.push_back(static_cast<std::uint8_t>(kAlphabet[(group >> shift) & 0x3F]));
        }
    }
    const std::size_t rest = bytes.size() - index;
    if (rest == 0) {
        return;
    }
    // The one or two bytes left fill the top of a 24-bit group whose missing bytes are zero: the
    // single byte 0x4D gives the indices 19 and 16, so "TQ" and then two '='.
    std::uint32_t group = std::uint32_t{static_cast<std::uint8_t>(bytes[index])} << 16;
    if (rest == 2) {
        group |= std::uint32_t{static_cast<std::uint8_t>(bytes[index + 1])} << 8;
    }
    out.push_back(static_cast<std::uint8_t>(kAlphabet[(group >> 18) & 0x3F]));
    out.push_back(static_cast<std::uint8_t>(kAlphabet[(group >> 12) & 0x3F]));
    out.push_back(rest == 2 ? static_cast<std::uint8_t>(kAlphabet[(group >> 6) & 0x3F]) : std::uint8_t{'='});
    out.push_back('=');
}

}  // namespace kestrune
