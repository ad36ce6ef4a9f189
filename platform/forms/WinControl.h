// SPDX-License-Identifier: MIT
#pragma once
// A control that can hold other controls and take part in keyboard focus.

#include <cstddef>
#include <vector>

#include "platform/forms/Control.h"

namespace kestrune {

class TWinControl : public Published<TWinControl, TControl> {
public:
    // Place among the siblings when Tab moves the focus; -1 (the default)
    // puts the control after the numbered ones, in the order they were added.
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int tabOrder) { tabOrder_ = tabOrder; }

    std::size_t ControlCount() const { return controls_.size(); }
    TControl* Controls(std::size_t index) const { return controls_.at(index); }

    // The child window controls in tab order, each followed by its own
    // children: the order in which Tab visits them.
    std::vector<TWinControl*> TabSequence() const;

    // Docks the aligned children along the edges of the client area.
    void AlignControls();
    virtual int ClientWidth() const { return Width(); }
    virtual int ClientHeight() const { return Height(); }

    // The child controls that `root` owns, in the order they were added.
    std::vector<TComponent*> GetChildren(const TComponent& root) const override;

    static ClassInfo Describe(DescribeKey);

protected:
    TWinControl(TComponent* owner, std::unique_ptr<QWidget> widget);
    ~TWinControl() override;
    // Frees the child controls, whoever owns them: their widgets live inside
    // this one's.
    void Destroy() override;
    void ApplyBounds() override;
    void FontChanged() override;

private:
    friend class TControl;

    void InsertControl(TControl& control);
    void RemoveControl(TControl& control);

    std::vector<TControl*> controls_;
    int tabOrder_ = -1;
    bool aligning_ = false;
};

}  // namespace kestrune
