#pragma once
// A push button. Space (on release) and Enter (on press) click it while it
// has the focus, as on the platform; it is never a window's default button.

#include "platform/forms/WinControl.h"

namespace kestrune {

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);

    const ClassInfo& GetClassInfo() const override;
    static const ClassInfo& StaticClassInfo();

protected:
    void ApplyCaption() override;
};

}  // namespace kestrune
