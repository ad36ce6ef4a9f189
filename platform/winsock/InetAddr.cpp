// SPDX-License-Identifier: MIT
#include "platform/winsock/InetAddr.h"

#include <array>
#include <cstring>
#include <optional>

#include <kestrune/winsock/Winsock.h>

namespace kestrune {

namespace {

// Turns dotted IPv4 text into a 32-bit address in network byte order. ParseInetAddr walks one
// cursor through the text: ParsePart reads a number of any accepted base with the help of
// DigitValue and stops at the first non-digit, which must be a dot or the end. The parts are then
// range-checked, packed in host order and passed to NetworkOrderAddress. Any failure on the way
// gives INADDR_NONE_.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads one part at `cursor` and leaves the cursor on the character after it.
// A part needs at least one digit ("0x" alone is not a number) and must fit in
// 32 bits.
std::optional<std::uint32_t> ParsePart(const char*& cursor) {
    std::uint64_t base = 10;
    if (cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X')) {
        base = 16;
        cursor += 2;
    } else if (cursor[0] == '0') {
        // The leading zero stays unread, so "0" alone still counts as one digit; "08" fails
        // because 8 is not below the base.
        base = 8;
    }
    std::uint64_t value = 0;
    const char* start = cursor;
    for (int digit = DigitValue(*cursor); digit >= 0; digit = DigitValue(*cursor)) {
        if (static_cast<std::uint64_t>(digit) >= base) {
            return std::nullopt;
        }
        value = value * base + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so value stays within 32 bits and the next multiplication
        // cannot overflow 64 bits, however long the text.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
        ++cursor;
    }
    if (cursor == start) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t NetworkOrderAddress(std::uint32_t hostOrder) {
    // Storing the highest byte first gives the same memory layout on any host: 0x7F000001 becomes
    // 7F 00 00 01.
    const std::array<unsigned char, 4> bytes{
        static_cast<unsigned char>(hostOrder >> 24), static_cast<unsigned char>(hostOrder >> 16),
        static_cast<unsigned char>(hostOrder >> 8), static_cast<unsigned char>(hostOrder)};
    std::uint32_t networkOrder = 0;
    std::memcpy(&networkOrder, bytes.data(), sizeof networkOrder);
    return networkOrder;
}

std::uint32_t ParseInetAddr(const char* text) {
    if (text == nullptr) {
        return INADDR_NONE_;
    }
    std::array<std::uint32_t, 4> parts{};
    std::size_t count = 0;
    const char* cursor = text;
    for (;;) {
        if (count == parts.size()) {
            return INADDR_NONE_;
        }
        const std::optional<std::uint32_t> part = ParsePart(cursor);
        if (!part) {
            return INADDR_NONE_;
        }
        parts[count++] = *part;
        if (*cursor == '\0') {
            break;
        }
        if (*cursor != '.') {
            return INADDR_NONE_;
        }
        // A dot promises another part, so "1.2." fails in ParsePart and a dot after the fourth
        // part fails the count check.
        ++cursor;
    }

    // The leading parts are one byte each; the last part fills the bytes left.
    static constexpr std::array<std::uint32_t, 4> lastPartLimit{0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    std::uint32_t address = 0;
    for (std::size_t index = 0; index + 1 < count; ++index) {
        if (parts[index] > 0xFFu) {
            return INADDR_NONE_;
        }
        address |= parts[index] << (24 - 8 * index);
    }
    // "10.1.300" has three parts, so the last may reach 0xFFFF: 0x0A010000 | 0x012C is 10.1.1.44.
    const std::uint32_t last = parts[count - 1];
    if (last > lastPartLimit[count - 1]) {
        return INADDR_NONE_;
    }
    return NetworkOrderAddress(address | last);
}

}  // namespace kestrune
