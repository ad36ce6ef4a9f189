// SPDX-License-Identifier: MIT
#pragma once
// A push button. Space (on release) and Enter (on press) click it while it
// has the focus, as on Windows; it is never a window's default button.

#include "platform/forms/WinControl.h"

namespace kestrune {

class TButton : public Published<TButton, TWinControl> {
public:
    explicit TButton(TComponent* owner);

    static ClassInfo Describe(DescribeKey);

protected:
    void ApplyCaption() override;
};

}  // namespace kestrune
