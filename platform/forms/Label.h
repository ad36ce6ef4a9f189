// SPDX-License-Identifier: MIT
#pragma once
// A line of text on its parent. With AutoSize (the default) the label takes
// the size of its text in its font.

#include "platform/forms/Control.h"

namespace kestrune {

class TLabel : public Published<TLabel, TControl> {
public:
    explicit TLabel(TComponent* owner);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

    void Loaded() override;

    static ClassInfo Describe(DescribeKey);

protected:
    void ApplyCaption() override;
    void FontChanged() override;

private:
    void AdjustSize();

    bool autoSize_ = true;
};

}  // namespace kestrune
