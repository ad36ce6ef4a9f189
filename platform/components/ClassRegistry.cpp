// SPDX-License-Identifier: MIT
// The registry of classes that the form reader can create by name.

#include <vector>

#include <kestrune/components/ClassInfo.h>
#include "platform/components/SameText.h"

namespace kestrune {

namespace {

// A function-local static, so that classes may register from the static
// initialisers of other files, whatever their order.
std::vector<const ClassInfo*>& Registry() {
    static std::vector<const ClassInfo*> classes;
    return classes;
}

}  // namespace

void RegisterClass(const ClassInfo& info) {
    if (FindClass(info.name) == nullptr) {
        Registry().push_back(&info);
    }
}

const ClassInfo* FindClass(std::string_view name) {
    for (const ClassInfo* info : Registry()) {
        if (SameText(info->name, name)) {
            return info;
        }
    }
    return nullptr;
}

}  // namespace kestrune
