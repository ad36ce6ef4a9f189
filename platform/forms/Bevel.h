// SPDX-License-Identifier: MIT
#pragma once
// An etched line or frame: two one-pixel lines, one in the button-shadow and
// one in the button-highlight colour, so that it looks cut into (lowered) or
// raised from the surface. It takes no input.

#include "platform/forms/Control.h"

namespace kestrune {

enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public Published<TBevel, TControl> {
public:
    explicit TBevel(TComponent* owner);

    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape shape);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle style);

    static ClassInfo Describe(DescribeKey);

private:
    TBevelShape shape_ = TBevelShape::bsBox;
    TBevelStyle style_ = TBevelStyle::bsLowered;
};

}  // namespace kestrune
