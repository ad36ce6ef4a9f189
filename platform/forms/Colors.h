// SPDX-License-Identifier: MIT
#pragma once
// Colours as the form descriptions store them: 0x00BBGGRR for a fixed colour,
// or a system colour (high byte 0xFF, low byte the system colour's index) that
// follows the desktop's colour scheme, here the toolkit's palette.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <kestrune/components/ClassInfo.h>

class QColor;

namespace kestrune {

using TColor = std::int32_t;

constexpr TColor SystemColor(std::uint32_t index) {
    return static_cast<TColor>(0xFF000000u | index);
}

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clHighlight = SystemColor(13);
inline constexpr TColor clHighlightText = SystemColor(14);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnShadow = SystemColor(16);
inline constexpr TColor clGrayText = SystemColor(17);
inline constexpr TColor clBtnText = SystemColor(18);
inline constexpr TColor clBtnHighlight = SystemColor(20);
inline constexpr TColor cl3DDkShadow = SystemColor(21);
inline constexpr TColor cl3DLight = SystemColor(22);

// The colour's name (clBtnFace) or nothing for a colour without one.
std::optional<std::string> ColorToIdent(TColor color);
std::optional<TColor> IdentToColor(std::string_view name);

// A colour as a stored value (a name where there is one) and back; the
// reader's value may be a name or a number.
PropertyValue ColorToValue(TColor color);
TColor ColorFromValue(const PropertyValue& value);

// The colour to paint with: system colours come from the application palette.
QColor ToQColor(TColor color);

}  // namespace kestrune
