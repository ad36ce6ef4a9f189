// SPDX-License-Identifier: MIT
#pragma once
// A control: a component that stands for one toolkit widget.
//
// The control's own fields (bounds, caption, font, ...) are the truth; each
// change is applied to the widget. The widget is created with the control and
// deleted with it; while the control has no parent its widget is kept hidden,
// since a parentless widget would show as a window of its own.

#include <QMetaObject>
#include <QPalette>
#include <QWidget>

#include <memory>
#include <string>

#include <kestrune/components/Component.h>
#include <kestrune/components/Event.h>
#include "platform/forms/Font.h"

namespace kestrune {

class TWinControl;

// Where a control docks inside its parent's client area.
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public Published<TControl, TComponent> {
public:
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int left) { SetBounds(left, top_, width_, height_); }
    void SetTop(int top) { SetBounds(left_, top, width_, height_); }
    void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
    void SetHeight(int height) { SetBounds(left_, top_, width_, height); }
    void SetBounds(int left, int top, int width, int height);

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    const TFont& Font() const { return font_; }
    // Gives the control a font of its own: ParentFont turns false.
    void SetFont(const TFont& font);
    // True while the control takes its parent's font.
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool parentFont);

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    TNotifyEvent OnClick;
    // Raises OnClick.
    virtual void Click();

    QWidget* Widget() const { return widget_.get(); }

    TComponent* GetParentComponent() const override;
    void SetParentComponent(TComponent* parent) override;

    // Multiplies position and size by numerator / denominator (a form laid
    // out for another text height).
    virtual void ScaleBounds(int numerator, int denominator);
    // Multiplies the own font's height likewise (a form designed at another
    // screen resolution); a parent's font is scaled by the parent.
    void ScaleFont(int numerator, int denominator);

    static ClassInfo Describe(DescribeKey);

protected:
    // `widget` is a new widget without a parent.
    TControl(TComponent* owner, std::unique_ptr<QWidget> widget);
    ~TControl() override;
    void Destroy() override;

    // Hooks that put a changed field on the widget.
    virtual void ApplyBounds();
    virtual void ApplyCaption() {}
    virtual void ApplyVisibility();
    // Puts the font on the widget; overrides that size themselves by their
    // text call the base first.
    virtual void FontChanged();
    // The palette roles the control sets itself (its font's colour); the
    // rest follow the parent widget.
    virtual QPalette ControlPalette() const;
    void ApplyPalette();

    // Moves and sizes without asking the parent to realign: the parent's
    // alignment pass uses this.
    void PlaceAt(int left, int top, int width, int height);

private:
    friend class TWinControl;

    void TakeParentFont();
    void DeleteWidget() noexcept;

    // Null once deleted, also when a parent widget took it along.
    std::unique_ptr<QWidget> widget_;
    QMetaObject::Connection widgetDeleted_;
    TWinControl* parent_ = nullptr;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::string caption_;
    bool enabled_ = true;
    bool visible_ = true;
    TAlign align_ = TAlign::alNone;
    TFont font_;
    bool parentFont_ = true;
};

}  // namespace kestrune
