// SPDX-License-Identifier: MIT
#include "platform/forms/Control.h"

#include <algorithm>
#include <utility>

#include "platform/components/ClassBuilder.h"
#include "platform/components/Exceptions.h"
#include "platform/forms/Scaling.h"
#include "platform/forms/WinControl.h"

namespace kestrune {

// Keeps a control's bounds, caption, visibility, alignment, font and parent, and mirrors them to a
// toolkit widget. Most setters return early when nothing changes, then store the value and push it
// to the widget; for an aligned control, changed bounds or visibility also make the parent realign
// its controls. A parent widget may delete the widget first, so Widget() is tested for null before
// it is used. Destroy() leaves the parent, deletes the widget and then hands over to TComponent.
TControl::TControl(TComponent* owner, std::unique_ptr<QWidget> widget) : Published(owner), widget_(std::move(widget)) {
    // A parent widget deletes its children with itself.
    widgetDeleted_ =
        QObject::connect(widget_.get(), &QObject::destroyed, [this] { static_cast<void>(widget_.release()); });
    // The hooks are not virtual yet: a derived constructor that needs its own
    // font handling calls FontChanged() itself.
    widget_->setFont(ToQFont(font_));
}

TControl::~TControl() {
    // Reached without Destroy() only when a derived constructor threw.
    if (parent_ != nullptr) {
        parent_->RemoveControl(*this);
    }
    DeleteWidget();
}

// Disconnecting first keeps the deletion from calling back into widget_. A second call does
// nothing, so the destructor may follow Destroy().
void TControl::DeleteWidget() noexcept {
    QObject::disconnect(widgetDeleted_);
    widget_.reset();
}

void TControl::Destroy() {
    if (parent_ != nullptr) {
        TWinControl* parent = parent_;
        // Cleared before the call, so the control already counts as having no parent while it is
        // being removed, and the destructor does not remove it again.
        parent_ = nullptr;
        parent->RemoveControl(*this);
    }
    DeleteWidget();
    TComponent::Destroy();
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (left == left_ && top == top_ && width == width_ && height == height_) {
        return;
    }
    PlaceAt(left, top, width, height);
    // The parent may have to place an aligned control and its neighbours anew. PlaceAt leaves this
    // step out, so setting bounds through it starts no new alignment.
    if (parent_ != nullptr && align_ != TAlign::alNone) {
        parent_->AlignControls();
    }
}

void TControl::PlaceAt(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyBounds();
}

void TControl::ApplyBounds() {
    if (QWidget* widget = Widget()) {
        // Negative extents stay in the fields as given; only the widget gets zero instead.
        widget->setGeometry(left_, top_, std::max(width_, 0), std::max(height_, 0));
    }
}

void TControl::SetCaption(std::string caption) {
    if (caption == caption_) {
        return;
    }
    caption_ = std::move(caption);
    ApplyCaption();
}

void TControl::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (QWidget* widget = Widget()) {
        widget->setEnabled(enabled_);
    }
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_) {
        return;
    }
    visible_ = visible;
    ApplyVisibility();
    if (parent_ != nullptr && align_ != TAlign::alNone) {
        parent_->AlignControls();
    }
}

void TControl::ApplyVisibility() {
    QWidget* widget = Widget();
    // Showing a widget that has no parent would open it as a window of its own.
    if (widget != nullptr && parent_ != nullptr) {
        widget->setVisible(visible_);
    }
}

void TControl::SetAlign(TAlign align) {
    if (align == align_) {
        return;
    }
    align_ = align;
    if (parent_ != nullptr) {
        parent_->AlignControls();
    }
}

void TControl::SetFont(const TFont& font) {
    if (font == font_) {
        return;
    }
    font_ = font;
    // A font set explicitly cuts the link, so later changes of the parent's font no longer reach
    // this control.
    parentFont_ = false;
    FontChanged();
}

void TControl::SetParentFont(bool parentFont) {
    if (parentFont == parentFont_) {
        return;
    }
    parentFont_ = parentFont;
    // Switching the link on takes the parent's font at once; switching it off leaves the present
    // font in place.
    TakeParentFont();
}

void TControl::TakeParentFont() {
    if (!parentFont_ || parent_ == nullptr || parent_->font_ == font_) {
        return;
    }
    font_ = parent_->font_;
    FontChanged();
}

void TControl::FontChanged() {
    QWidget* widget = Widget();
    if (widget == nullptr) {
        return;
    }
    widget->setFont(ToQFont(font_));
    // The text colour is part of the font, so the palette has to be rebuilt with it.
    ApplyPalette();
}

QPalette TControl::ControlPalette() const {
    QPalette palette;
    const QColor color = ToQColor(font_.Color);
    // The disabled group keeps the toolkit's greyed text.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            palette.setColor(group, role, color);
        }
    }
    return palette;
}

void TControl::ApplyPalette() {
    if (QWidget* widget = Widget()) {
        widget->setPalette(ControlPalette());
    }
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) {
        return;
    }
    // Walks up from the new parent before anything is changed, so a refused move leaves the
    // control where it was.
    for (const TControl* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent_) {
        if (ancestor == this) {
            throw Exception("A control cannot be placed inside itself");
        }
    }

    TWinControl* previous = parent_;
    // The old parent lets go while parent_ still names it. The new one is stored before
    // InsertControl and TakeParentFont, the latter of which reads the font through parent_.
    if (previous != nullptr) {
        previous->RemoveControl(*this);
    }
    parent_ = parent;
    if (QWidget* widget = Widget()) {
        widget->setParent(parent != nullptr ? parent->Widget() : nullptr);
    }
    if (parent != nullptr) {
        parent->InsertControl(*this);
        TakeParentFont();
    }
    ApplyBounds();
    // Reparenting hides a widget; a control without a parent stays hidden.
    ApplyVisibility();
    // Alignment comes last, when the control is in the new parent's list and its visibility has
    // been applied.
    if (parent != nullptr && align_ != TAlign::alNone) {
        parent->AlignControls();
    }
}

void TControl::Click() {
    OnClick(this);
}

TComponent* TControl::GetParentComponent() const {
    if (parent_ != nullptr) {
        return parent_;
    }
    // A control without a visual parent is reported under its owner.
    return Owner();
}

void TControl::SetParentComponent(TComponent* parent) {
    // A null parent or one that is not a TWinControl is ignored, so this call cannot take a
    // control out of its parent.
    if (auto* windowed = dynamic_cast<TWinControl*>(parent)) {
        SetParent(windowed);
    }
}

void TControl::ScaleBounds(int numerator, int denominator) {
    // Scaling the edges rather than the extents keeps neighbours that touch
    // touching after rounding.
    const int left = MulDiv(left_, numerator, denominator);
    const int top = MulDiv(top_, numerator, denominator);
    const int right = MulDiv(left_ + width_, numerator, denominator);
    const int bottom = MulDiv(top_ + height_, numerator, denominator);
    // At 4/3, a left of 5 and a width of 5 give edges 7 and 13 and so a width of 6; the neighbour
    // that began at 10 now begins at 13. Scaling the width alone would give 7 and an overlap.
    SetBounds(left, top, right - left, bottom - top);
}

void TControl::ScaleFont(int numerator, int denominator) {
    // A font that follows the parent's is left alone, since a scaled copy would differ from the
    // font it is meant to match.
    if (parentFont_) {
        return;
    }
    font_.Height = MulDiv(font_.Height, numerator, denominator);
    FontChanged();
}

ClassInfo TControl::Describe(DescribeKey) {
    return Publish("TControl").Build();
}

}  // namespace kestrune
