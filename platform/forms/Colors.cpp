// SPDX-License-Identifier: MIT
#include "platform/forms/Colors.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

#include <array>
#include <utility>

#include "platform/components/ClassBuilder.h"
#include "platform/components/SameText.h"

namespace kestrune {

namespace {

// Converts colours between numbers, names and the toolkit's paint colours. One table pairs values
// with names and serves lookups in both directions; another maps system colours to palette roles.
// Property values pass through ColorToValue and ColorFromValue, while painting goes through
// ToQColor.
struct NamedColor {
    TColor color;
    const char* name;
};

// Lookups take the first match. If two entries shared a value, both names could be read but only
// the earlier one would be written.
constexpr std::array kNamedColors = {
    NamedColor{clBlack, "clBlack"},
    NamedColor{clMaroon, "clMaroon"},
    NamedColor{clGreen, "clGreen"},
    NamedColor{clNavy, "clNavy"},
    NamedColor{clGray, "clGray"},
    NamedColor{clSilver, "clSilver"},
    NamedColor{clRed, "clRed"},
    NamedColor{clBlue, "clBlue"},
    NamedColor{clWhite, "clWhite"},
    NamedColor{clWindow, "clWindow"},
    NamedColor{clWindowText, "clWindowText"},
    NamedColor{clHighlight, "clHighlight"},
    NamedColor{clHighlightText, "clHighlightText"},
    NamedColor{clBtnFace, "clBtnFace"},
    NamedColor{clBtnShadow, "clBtnShadow"},
    NamedColor{clGrayText, "clGrayText"},
    NamedColor{clBtnText, "clBtnText"},
    NamedColor{clBtnHighlight, "clBtnHighlight"},
    NamedColor{cl3DDkShadow, "cl3DDkShadow"},
    NamedColor{cl3DLight, "cl3DLight"},
};

// Where each system colour lives in the toolkit's palette.
constexpr std::array kSystemRoles = {
    std::pair{clWindow, QPalette::Base},         std::pair{clWindowText, QPalette::WindowText},
    std::pair{clHighlight, QPalette::Highlight}, std::pair{clHighlightText, QPalette::HighlightedText},
    std::pair{clBtnFace, QPalette::Button},      std::pair{clBtnShadow, QPalette::Dark},
    std::pair{clBtnText, QPalette::ButtonText},  std::pair{clBtnHighlight, QPalette::Light},
    std::pair{cl3DDkShadow, QPalette::Shadow},   std::pair{cl3DLight, QPalette::Midlight},
};

}  // namespace

std::optional<std::string> ColorToIdent(TColor color) {
    for (const NamedColor& named : kNamedColors) {
        if (named.color == color) {
            return named.name;
        }
    }
    return std::nullopt;
}

std::optional<TColor> IdentToColor(std::string_view name) {
    for (const NamedColor& named : kNamedColors) {
        // Case does not matter, so CLBTNFACE is found too; writing the colour back gives the
        // table's spelling.
        if (SameText(named.name, name)) {
            return named.color;
        }
    }
    return std::nullopt;
}

PropertyValue ColorToValue(TColor color) {
    if (auto name = ColorToIdent(color)) {
        return Identifier{*name};
    }
    // A system colour without a name comes out negative, because its high byte sets the sign bit:
    // index 1 gives -16777215.
    return static_cast<std::int64_t>(color);
}

TColor ColorFromValue(const PropertyValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        // Narrowing to 32 bits lets both the signed and the unsigned spelling of a system colour
        // through: -16777201 and 4278190095 both become clBtnFace.
        return static_cast<TColor>(*number);
    }
    if (auto color = IdentToColor(PropertyValueAs<Identifier>(value).name)) {
        return *color;
    }
    // An unknown name is an error rather than a default colour.
    throw Exception("Invalid property value");
}

QColor ToQColor(TColor color) {
    // Fetched at each call, so a changed application palette shows at the next paint.
    const QPalette palette = QApplication::palette();
    // Grey text is the one system colour taken from the disabled group, so it is handled apart
    // from the table, whose roles are read from the active group.
    if (color == clGrayText) {
        return palette.color(QPalette::Disabled, QPalette::Text);
    }
    for (const auto& [system, role] : kSystemRoles) {
        if (system == color) {
            return palette.color(QPalette::Active, role);
        }
    }
    // Red is the lowest byte: clMaroon, 0x000080, becomes red 128, green 0, blue 0.
    const auto rgb = static_cast<std::uint32_t>(color);
    return QColor(static_cast<int>(rgb & 0xFFu), static_cast<int>((rgb >> 8) & 0xFFu),
                  static_cast<int>((rgb >> 16) & 0xFFu));
}

}  // namespace kestrune
