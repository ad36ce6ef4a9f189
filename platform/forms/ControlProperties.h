// SPDX-License-Identifier: MIT
#pragma once
// The published properties that several control classes share, added to a
// class's description in the order the form descriptions list them. Each
// class publishes its own selection, as the Windows control classes do.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/components/ClassBuilder.h"
#include "platform/forms/Control.h"
#include "platform/forms/WinControl.h"

namespace kestrune {

// Bounds have no default: they are always stored.
template <class T>
void PublishBounds(ClassBuilder<T>& builder) {
    // Each setter goes through SetBounds with the other three fields as they stand, so the four
    // may be read in any order. On a new control, Left 8 gives SetBounds(8, 0, 0, 0), and Top 16
    // then gives SetBounds(8, 16, 0, 0).
    builder.Int("Left", &TControl::Left, &TControl::SetLeft, std::nullopt)
        .Int("Top", &TControl::Top, &TControl::SetTop, std::nullopt)
        .Int("Width", &TControl::Width, &TControl::SetWidth, std::nullopt)
        .Int("Height", &TControl::Height, &TControl::SetHeight, std::nullopt);
}

// The default has to be the alignment a newly built T starts with. TControl starts at alNone; a
// class whose constructor picks another alignment passes that one here.
template <class T>
void PublishAlign(ClassBuilder<T>& builder, TAlign defaultAlign) {
    // The table holds the stored spelling of each TAlign value, so a value added to the enum needs
    // a row here too.
    builder.Enum("Align", &TControl::Align, &TControl::SetAlign,
                 std::vector<std::pair<TAlign, std::string>>{{TAlign::alNone, "alNone"},
                                                             {TAlign::alTop, "alTop"},
                                                             {TAlign::alBottom, "alBottom"},
                                                             {TAlign::alLeft, "alLeft"},
                                                             {TAlign::alRight, "alRight"},
                                                             {TAlign::alClient, "alClient"}},
                 std::optional<TAlign>(defaultAlign));
}

// The empty default matches the initial caption_; the two must change together, as must the
// defaults of Enabled and Visible with their fields.
template <class T>
void PublishCaption(ClassBuilder<T>& builder) {
    builder.String("Caption", &TControl::Caption, &TControl::SetCaption, std::string());
}

template <class T>
void PublishEnabled(ClassBuilder<T>& builder) {
    builder.Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled, true);
}

template <class T>
void PublishVisible(ClassBuilder<T>& builder) {
    builder.Bool("Visible", &TControl::Visible, &TControl::SetVisible, true);
}

// Font.Charset ... Font.Style, stored while the control has a font of its
// own (always, for a control that has no parent to take one from).
template <class T>
void PublishFont(ClassBuilder<T>& builder) {
    const auto stored = [](const TComponent& c) {
        return !static_cast<const TControl&>(c).ParentFont();
    };
    // The accessors outlive this call, so they hold `read`, `write` and `stored` by value; the
    // builder is captured by reference because it is used only while PublishFont runs.
    const auto member = [&builder, stored](const char* name, auto read, auto write) {
        builder.Add(
            name, [read](const TComponent& c) -> PropertyValue { return read(static_cast<const TControl&>(c).Font()); },
            [write](TComponent& c, const PropertyValue& value, TComponent&) {
                auto& control = static_cast<TControl&>(c);
                // Changes one field in a copy of the whole font, so the other four survive:
                // reading Font.Height -13 leaves Name and Style as they were. SetFont also turns
                // ParentFont false, so reading a single Font property gives the control its own
                // font.
                TFont font = control.Font();
                write(font, value);
                control.SetFont(font);
            },
            stored);
    };
    // The four named character sets are stored as words, others as numbers: 2 becomes
    // SYMBOL_CHARSET, while 204 stays 204. Reading a number outside 0 to 255 throws.
    member(
        "Font.Charset", [](const TFont& f) { return CharsetToValue(f.Charset); },
        [](TFont& f, const PropertyValue& v) { f.Charset = CharsetFromValue(v); });
    member(
        "Font.Color", [](const TFont& f) { return ColorToValue(f.Color); },
        [](TFont& f, const PropertyValue& v) { f.Color = ColorFromValue(v); });
    member(
        "Font.Height", [](const TFont& f) { return PropertyValue(static_cast<std::int64_t>(f.Height)); },
        [](TFont& f, const PropertyValue& v) {
            f.Height = static_cast<std::int32_t>(PropertyValueAs<std::int64_t>(v));
        });
    // Keeps the name as the description gives it. The installed substitute is chosen later, in
    // ToQFont, so storing the form writes the original name back.
    member(
        "Font.Name", [](const TFont& f) { return PropertyValue(f.Name); },
        [](TFont& f, const PropertyValue& v) { f.Name = PropertyValueAs<std::string>(v); });
    // Reading replaces the whole style set; an empty set clears it, and an unknown member throws.
    member(
        "Font.Style", [](const TFont& f) { return FontStylesToValue(f.Style); },
        [](TFont& f, const PropertyValue& v) { f.Style = FontStylesFromValue(v); });
}

template <class T>
void PublishParentFont(ClassBuilder<T>& builder) {
    builder.Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true);
}

// Needs a T derived from TWinControl, as the accessors belong to that class and not to TControl.
template <class T>
void PublishTabOrder(ClassBuilder<T>& builder) {
    builder.Int("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder, -1);
}

template <class T>
void PublishOnClick(ClassBuilder<T>& builder) {
    // The `template` keyword is required because the builder's type depends on T; without it the
    // "<" would be parsed as a comparison.
    builder.template EventProperty<void(TObject*)>("OnClick", &T::OnClick);
}

}  // namespace kestrune
