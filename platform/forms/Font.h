// SPDX-License-Identifier: MIT
#pragma once
// A control's font as the form descriptions store it, and its toolkit form.
//
// Height follows the Windows sign rule: negative is the character height
// (the em size) in pixels, positive the cell height (ascent plus descent).
// The form descriptions name Windows fonts; FontFamilyFor() maps such a
// name to an installed family with similar metrics.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/forms/Colors.h"

class QFont;

namespace kestrune {

enum class TFontStyle : unsigned { fsBold = 1u << 0, fsItalic = 1u << 1, fsUnderline = 1u << 2, fsStrikeOut = 1u << 3 };
using TFontStyles = unsigned;

constexpr TFontStyles operator|(TFontStyle a, TFontStyle b) {
    return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
constexpr bool HasStyle(TFontStyles styles, TFontStyle style) {
    return (styles & static_cast<unsigned>(style)) != 0;
}

using TFontCharset = std::uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset SYMBOL_CHARSET = 2;
inline constexpr TFontCharset OEM_CHARSET = 255;

struct TFont {
    std::string Name = "MS Sans Serif";
    std::int32_t Height = -11;
    TFontStyles Style = 0;
    TFontCharset Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;

    bool operator==(const TFont&) const = default;
};

// The installed family that stands in for `name`: the first installed of its
// substitutes, or `name` itself when it has none.
std::string FontFamilyFor(std::string_view name);

QFont ToQFont(const TFont& font);

// The font's cell height in pixels (what the layout scaling compares).
int TextHeight(const TFont& font);

// Style sets and character sets as stored values.
PropertyValue FontStylesToValue(TFontStyles styles);
TFontStyles FontStylesFromValue(const PropertyValue& value);
PropertyValue CharsetToValue(TFontCharset charset);
TFontCharset CharsetFromValue(const PropertyValue& value);

}  // namespace kestrune
