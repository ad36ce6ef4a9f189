#include "platform/forms/BitBtn.h"

#include "platform/components/ClassBuilder.h"

namespace kestrune {

const ClassInfo& TBitBtn::StaticClassInfo() {
    static const ClassInfo info = ClassBuilder<TBitBtn>("TBitBtn", &TButton::StaticClassInfo()).Creatable().Build();
    return info;
}

const ClassInfo& TBitBtn::GetClassInfo() const {
    return StaticClassInfo();
}

}  // namespace kestrune
