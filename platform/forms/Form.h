// SPDX-License-Identifier: MIT
#pragma once
// A form: a top-level window whose controls, captions and event bindings come
// from a stored form description.
//
// The description is read when the derived class's constructor asks for it
// (ReadFormResource): the base constructor cannot see the derived class, whose
// published fields and handlers the description binds to.

#include <vector>

#include "platform/forms/Colors.h"
#include "platform/forms/WinControl.h"

namespace kestrune {

class TForm : public Published<TForm, TWinControl> {
public:
    explicit TForm(TComponent* owner);

    // A form's bounds are its client area: the frame belongs to the window
    // manager, which also chooses where the window goes.
    int ClientWidth() const override { return Width(); }
    int ClientHeight() const override { return Height(); }
    void SetClientWidth(int width) { SetWidth(width); }
    void SetClientHeight(int height) { SetHeight(height); }

    TColor Color() const { return color_; }
    void SetColor(TColor color);

    // The screen resolution and the form font's text height the stored
    // layout was made for; Loaded() rescales from them to the running screen.
    int PixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int pixelsPerInch) { pixelsPerInch_ = pixelsPerInch; }
    int TextHeight() const { return textHeight_; }
    void SetTextHeight(int textHeight) { textHeight_ = textHeight; }

    void Show();
    void Hide() { SetVisible(false); }
    // What the window's close box does: the application's main form ends the
    // application (always granted); any other form is hidden.
    void Close();

    void Loaded() override;
    // The components that the form owns but that are not controls come first,
    // then the controls placed on it.
    std::vector<TComponent*> GetChildren(const TComponent& root) const override;

    static ClassInfo Describe(DescribeKey);

protected:
    // Reads the description stored as the resource named after the class in
    // upper case (TFORM1 for TForm1); throws Exception when there is none.
    void ReadFormResource();

    void ApplyBounds() override;
    void ApplyCaption() override;
    void ApplyVisibility() override;
    QPalette ControlPalette() const override;

private:
    friend class FormWidget;

    void ClientResized(int width, int height);
    void ScaleToScreen();
    void ScaleFonts(int numerator, int denominator);
    void ScaleControls(int numerator, int denominator);
    void UpdateTabOrder();
    void FocusFirstControl();

    TColor color_ = clBtnFace;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
};

}  // namespace kestrune
