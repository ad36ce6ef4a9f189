// SPDX-License-Identifier: MIT
#include "platform/forms/FormClasses.h"

#include <mutex>

#include <kestrune/components/ClassInfo.h>
#include "platform/forms/Bevel.h"
#include "platform/forms/BitBtn.h"
#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/Form.h"
#include "platform/forms/GroupBox.h"
#include "platform/forms/Label.h"
#include "platform/forms/StatusBar.h"

namespace kestrune {

void RegisterFormClasses() {
    // Explicit rather than from static initialisers: the linker drops the
    // unreferenced objects of a static library, initialisers and all.
    static std::once_flag once;
    std::call_once(once, [] {
        for (const ClassInfo* info :
             {&TForm::StaticClassInfo(), &TButton::StaticClassInfo(), &TBitBtn::StaticClassInfo(),
              &TCheckBox::StaticClassInfo(), &TGroupBox::StaticClassInfo(), &TLabel::StaticClassInfo(),
              &TBevel::StaticClassInfo(), &TStatusBar::StaticClassInfo()}) {
            RegisterClass(*info);
        }
    });
}

}  // namespace kestrune
