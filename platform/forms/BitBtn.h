// SPDX-License-Identifier: MIT
#pragma once
// A button that can carry a picture beside its caption. Without a picture,
// which is all the descriptions here use, it looks and acts as a TButton.

#include "platform/forms/Button.h"

namespace kestrune {

class TBitBtn : public Published<TBitBtn, TButton> {
public:
    explicit TBitBtn(TComponent* owner) : Published(owner) {}

    static ClassInfo Describe(DescribeKey);
};

}  // namespace kestrune
