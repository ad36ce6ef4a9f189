// SPDX-License-Identifier: MIT
#include "platform/forms/Font.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/components/ClassBuilder.h"
#include "platform/components/SameText.h"

namespace kestrune {

namespace {

// Families with the metrics of the Windows sans-serif dialog font: DejaVu Sans
// Condensed at the dialog size has the 13-pixel cell height the layouts are
// drawn for, and captions as wide as the originals; the others keep the look
// when it is missing, and the layout scaling absorbs their other heights.
const std::vector<std::pair<std::string_view, std::vector<QString>>>& Substitutes() {
    static const std::vector<std::pair<std::string_view, std::vector<QString>>> table = {
        {"MS Sans Serif", {"DejaVu Sans Condensed", "Liberation Sans", "DejaVu Sans"}},
        {"Microsoft Sans Serif", {"DejaVu Sans Condensed", "Liberation Sans", "DejaVu Sans"}},
        {"Arial", {"Liberation Sans", "DejaVu Sans"}},
        {"Tahoma", {"DejaVu Sans Condensed", "DejaVu Sans"}},
        {"Courier New", {"Liberation Mono", "DejaVu Sans Mono"}},
        {"Times New Roman", {"Liberation Serif", "DejaVu Serif"}},
    };
    return table;
}

constexpr std::array kStyleNames = {
    std::pair{TFontStyle::fsBold, "fsBold"},
    std::pair{TFontStyle::fsItalic, "fsItalic"},
    std::pair{TFontStyle::fsUnderline, "fsUnderline"},
    std::pair{TFontStyle::fsStrikeOut, "fsStrikeOut"},
};

constexpr std::array kCharsetNames = {
    std::pair{ANSI_CHARSET, "ANSI_CHARSET"},
    std::pair{DEFAULT_CHARSET, "DEFAULT_CHARSET"},
    std::pair{SYMBOL_CHARSET, "SYMBOL_CHARSET"},
    std::pair{OEM_CHARSET, "OEM_CHARSET"},
};

QFont StyledFont(const TFont& font, int pixelSize) {
    QFont result(QString::fromStdString(FontFamilyFor(font.Name)));
    result.setStyleHint(QFont::SansSerif);
    result.setPixelSize(pixelSize < 1 ? 1 : pixelSize);
    result.setBold(HasStyle(font.Style, TFontStyle::fsBold));
    result.setItalic(HasStyle(font.Style, TFontStyle::fsItalic));
    result.setUnderline(HasStyle(font.Style, TFontStyle::fsUnderline));
    result.setStrikeOut(HasStyle(font.Style, TFontStyle::fsStrikeOut));
    return result;
}

}  // namespace

std::string FontFamilyFor(std::string_view name) {
    // Looked up once per name: the font database does not change while the
    // program runs, and fonts are converted on every change of a control's font.
    static std::map<std::string, std::string, std::less<>> chosen;
    if (const auto known = chosen.find(name); known != chosen.end()) {
        return known->second;
    }
    std::string family(name);
    for (const auto& [original, families] : Substitutes()) {
        if (!SameText(original, name)) {
            continue;
        }
        const auto installed = std::find_if(families.begin(), families.end(),
                                            [](const QString& f) { return QFontDatabase::hasFamily(f); });
        if (installed != families.end()) {
            family = installed->toStdString();
        }
    }
    chosen.emplace(std::string(name), family);
    return family;
}

QFont ToQFont(const TFont& font) {
    if (font.Height <= 0) {
        return StyledFont(font, font.Height == 0 ? 11 : -font.Height);
    }
    // A cell height: the largest em size whose cell still fits in it.
    int pixelSize = font.Height;
    while (pixelSize > 1 && QFontMetrics(StyledFont(font, pixelSize)).height() > font.Height) {
        --pixelSize;
    }
    return StyledFont(font, pixelSize);
}

int TextHeight(const TFont& font) {
    return QFontMetrics(ToQFont(font)).height();
}

PropertyValue FontStylesToValue(TFontStyles styles) {
    IdentifierSet set;
    for (const auto& [style, name] : kStyleNames) {
        if (HasStyle(styles, style)) {
            set.members.emplace_back(name);
        }
    }
    return set;
}

TFontStyles FontStylesFromValue(const PropertyValue& value) {
    TFontStyles styles = 0;
    for (const std::string& member : PropertyValueAs<IdentifierSet>(value).members) {
        bool known = false;
        for (const auto& [style, name] : kStyleNames) {
            if (!SameText(name, member)) {
                continue;
            }
            styles |= static_cast<unsigned>(style);
            known = true;
        }
        if (!known) {
            throw Exception("Invalid property value");
        }
    }
    return styles;
}

PropertyValue CharsetToValue(TFontCharset charset) {
    for (const auto& [value, name] : kCharsetNames) {
        if (value == charset) {
            return Identifier{name};
        }
    }
    return static_cast<std::int64_t>(charset);
}

TFontCharset CharsetFromValue(const PropertyValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        if (*number < 0 || *number > 255) {
            throw Exception("Invalid property value");
        }
        return static_cast<TFontCharset>(*number);
    }
    const std::string& word = PropertyValueAs<Identifier>(value).name;
    for (const auto& [charset, name] : kCharsetNames) {
        if (SameText(name, word)) {
            return charset;
        }
    }
    throw Exception("Invalid property value");
}

}  // namespace kestrune
