// SPDX-License-Identifier: MIT
#include <kestrune/components/Object.h>

#include <kestrune/components/ClassInfo.h>

namespace kestrune {

// Gives the base class its class description, built once at the first call, and derives
// ClassName() from whatever description GetClassInfo() returns.
const ClassInfo& TObject::StaticClassInfo() {
    static const ClassInfo info = [] {
        ClassInfo root;
        root.name = "TObject";
        return root;
    }();
    return info;
}

const ClassInfo& TObject::GetClassInfo() const {
    return StaticClassInfo();
}

std::string TObject::ClassName() const {
    return GetClassInfo().name;
}

}  // namespace kestrune
