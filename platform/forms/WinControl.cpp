// SPDX-License-Identifier: MIT
#include "platform/forms/WinControl.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/components/ClassBuilder.h"

namespace kestrune {

// Keeps the list of child controls and works out from it the docking, the tab order, the passing
// on of fonts and the destruction of children. The list holds plain pointers in the order of
// insertion, and that order decides ties in docking and tabbing. A change of bounds leads to
// AlignControls, which places children through PlaceAt.
TWinControl::TWinControl(TComponent* owner, std::unique_ptr<QWidget> widget) : Published(owner, std::move(widget)) {}

TWinControl::~TWinControl() {
    // Reached without Destroy() only when a derived constructor threw; the
    // children are freed later by their owner and must not reach back here.
    for (TControl* control : controls_) {
        control->parent_ = nullptr;
    }
}

void TWinControl::Destroy() {
    // Each child is taken off the list and loses its parent pointer before it is freed, so its own
    // destruction finds no link back to this control. The list is read afresh on every turn, so it
    // may shrink further while a child is being freed.
    while (!controls_.empty()) {
        TControl* control = controls_.back();
        controls_.pop_back();
        control->parent_ = nullptr;
        control->Free();
    }
    TControl::Destroy();
}

void TWinControl::InsertControl(TControl& control) {
    controls_.push_back(&control);
}

void TWinControl::RemoveControl(TControl& control) {
    const auto found = std::find(controls_.begin(), controls_.end(), &control);
    if (found == controls_.end()) {
        return;
    }
    controls_.erase(found);
    // The remaining docked siblings move up into the space that was given back; during destruction
    // a new layout would be wasted.
    if (control.Align() != TAlign::alNone && !IsDestroying()) {
        AlignControls();
    }
}

std::vector<TWinControl*> TWinControl::TabSequence() const {
    std::vector<TWinControl*> children;
    for (TControl* control : controls_) {
        if (auto* windowed = dynamic_cast<TWinControl*>(control)) {
            children.push_back(windowed);
        }
    }
    const auto place = [](const TWinControl* control) {
        // Negative orders sort as INT_MAX, behind the numbered ones: children with orders 2, -1
        // and 0 come out as 0, 2, -1. The stable sort keeps equal orders as they were added.
        return control->TabOrder() < 0 ? INT_MAX : control->TabOrder();
    };
    std::stable_sort(children.begin(), children.end(),
                     [&](const TWinControl* a, const TWinControl* b) { return place(a) < place(b); });

    std::vector<TWinControl*> sequence;
    for (TWinControl* child : children) {
        sequence.push_back(child);
        // The child's whole subtree goes in before its next sibling, so Tab finishes one group
        // before it moves on.
        const std::vector<TWinControl*> inner = child->TabSequence();
        sequence.insert(sequence.end(), inner.begin(), inner.end());
    }
    return sequence;
}

void TWinControl::AlignControls() {
    // Placing a child may come back here through its own bounds.
    if (aligning_) {
        return;
    }
    aligning_ = true;
    // These four edges bound the space still free. In a 200 by 100 client area, a top child 20
    // high gets (0, 0, 200, 20), a bottom child 19 high gets (0, 81, 200, 19), a left child 50
    // wide gets (0, 20, 50, 61), and a client child gets the rest, (50, 20, 150, 61).
    int left = 0;
    int top = 0;
    int right = ClientWidth();
    int bottom = ClientHeight();
    // Edges are taken in this order, each child in the order it was added;
    // the client-aligned ones get what is left.
    for (const TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        for (TControl* control : controls_) {
            if (control->Align() != pass || !control->Visible()) {
                continue;
            }
            const int width = control->Width();
            const int height = control->Height();
            switch (pass) {
            case TAlign::alTop:
                control->PlaceAt(left, top, right - left, height);
                top += height;
                break;
            case TAlign::alBottom:
                bottom -= height;
                control->PlaceAt(left, bottom, right - left, height);
                break;
            case TAlign::alLeft:
                control->PlaceAt(left, top, width, bottom - top);
                left += width;
                break;
            case TAlign::alRight:
                right -= width;
                control->PlaceAt(right, top, width, bottom - top);
                break;
            case TAlign::alClient:
                control->PlaceAt(left, top, right - left, bottom - top);
                break;
            case TAlign::alNone:
                break;
            }
        }
    }
    aligning_ = false;
}

void TWinControl::ApplyBounds() {
    TControl::ApplyBounds();
    AlignControls();
}

void TWinControl::FontChanged() {
    TControl::FontChanged();
    for (TControl* control : controls_) {
        // Each child is only offered the font.
        control->TakeParentFont();
    }
}

std::vector<TComponent*> TWinControl::GetChildren(const TComponent& root) const {
    std::vector<TComponent*> children;
    for (TControl* control : controls_) {
        // Children placed here but owned by another component are left out.
        if (control->Owner() == &root) {
            children.push_back(control);
        }
    }
    return children;
}

ClassInfo TWinControl::Describe(DescribeKey) {
    return Publish("TWinControl").Build();
}

}  // namespace kestrune
