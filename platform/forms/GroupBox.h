#pragma once
// A captioned frame around a group of controls; the controls inside are
// placed relative to its top-left corner. It never takes the focus itself.

#include "platform/forms/WinControl.h"

namespace kestrune {

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);

    const ClassInfo& GetClassInfo() const override;
    static const ClassInfo& StaticClassInfo();

protected:
    void ApplyCaption() override;
};

}  // namespace kestrune
