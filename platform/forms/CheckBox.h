// SPDX-License-Identifier: MIT
#pragma once
// A two-state check box, box on the left. OnClick follows every change of the
// check mark, by the user or by code, once the mark shows its new state; not
// while the box is being loaded.

#include "platform/forms/WinControl.h"

namespace kestrune {

class TCheckBox : public Published<TCheckBox, TWinControl> {
public:
    explicit TCheckBox(TComponent* owner);

    bool Checked() const;
    void SetChecked(bool checked);

    static ClassInfo Describe(DescribeKey);

protected:
    void ApplyCaption() override;

private:
    void Toggled();
};

}  // namespace kestrune
