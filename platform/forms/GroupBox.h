// SPDX-License-Identifier: MIT
#pragma once
// A captioned frame around a group of controls; the controls inside are
// placed relative to its top-left corner. It never takes the focus itself.

#include "platform/forms/WinControl.h"

namespace kestrune {

class TGroupBox : public Published<TGroupBox, TWinControl> {
public:
    explicit TGroupBox(TComponent* owner);

    static ClassInfo Describe(DescribeKey);

protected:
    void ApplyCaption() override;
};

}  // namespace kestrune
