// SPDX-License-Identifier: MIT
#pragma once
// A status bar, docked to the bottom edge by default, with a size grip at its
// right end. It shows its text in the system's status-bar font, whatever its
// parent's font.

#include "platform/forms/WinControl.h"

namespace kestrune {

class TStatusBar : public Published<TStatusBar, TWinControl> {
public:
    explicit TStatusBar(TComponent* owner);

    static ClassInfo Describe(DescribeKey);

protected:
    void FontChanged() override {}
};

}  // namespace kestrune
