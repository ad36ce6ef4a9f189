// SPDX-License-Identifier: MIT
#pragma once
// Names of classes, components, properties and methods compare without regard
// to case, as identifiers of the form language do. Only ASCII letters fold:
// identifiers are ASCII.

#include <algorithm>
#include <string_view>

namespace kestrune {

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// An identifier: a letter or underscore, then letters, digits and underscores.
constexpr bool IsValidIdentifier(std::string_view text) {
    auto isLetter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    auto isDigit = [](char c) {
        return c >= '0' && c <= '9';
    };
    if (text.empty() || !isLetter(text.front())) {
        return false;
    }
    return std::all_of(text.begin() + 1, text.end(), [&](char c) { return isLetter(c) || isDigit(c); });
}

}  // namespace kestrune
