// SPDX-License-Identifier: MIT
#include <kestrune/components/ClassInfo.h>

#include <algorithm>

#include "platform/components/SameText.h"

namespace kestrune {

namespace {

// Searches the class and then its ancestors, so that a class may redeclare an
// inherited item.
template <class Item>
const Item* FindInChain(const ClassInfo* info, std::vector<Item> ClassInfo::*items, std::string_view name) {
    // Starting at the class itself makes the nearest declaration win over an ancestor's. Within
    // one class the first match in list order is returned.
    for (; info != nullptr; info = info->parent) {
        for (const Item& item : info->*items) {
            if (SameText(item.name, name)) {
                return &item;
            }
        }
    }
    return nullptr;
}

}  // namespace

// Classes are compared by address, not by name, so a class counts as inheriting from itself, and a
// separate copy of a ClassInfo would not match.
bool ClassInfo::InheritsFrom(const ClassInfo& other) const {
    for (const ClassInfo* info = this; info != nullptr; info = info->parent) {
        if (info == &other) {
            return true;
        }
    }
    return false;
}

// The parent links run upwards, so the chain is collected first and then walked backwards to list
// the root ancestor's properties first. With A and B in the base and B and C in the derived class,
// the result is the base's A, the derived B, then C.
std::vector<const PropertyInfo*> ClassInfo::AllProperties() const {
    std::vector<const ClassInfo*> chain;
    for (const ClassInfo* info = this; info != nullptr; info = info->parent) {
        chain.push_back(info);
    }

    std::vector<const PropertyInfo*> result;
    for (auto info = chain.rbegin(); info != chain.rend(); ++info) {
        for (const PropertyInfo& property : (*info)->properties) {
            // A redeclared property keeps its ancestor's place in the order.
            auto same = std::find_if(result.begin(), result.end(),
                                     [&](const PropertyInfo* p) { return SameText(p->name, property.name); });
            if (same != result.end()) {
                *same = &property;
            } else {
                result.push_back(&property);
            }
        }
    }
    return result;
}

// The result points into the declaring class's own list, so it must not outlive that list or a
// change to it.
const PropertyInfo* ClassInfo::FindProperty(std::string_view wanted) const {
    return FindInChain(this, &ClassInfo::properties, wanted);
}

const MethodInfo* ClassInfo::FindMethod(std::string_view wanted) const {
    return FindInChain(this, &ClassInfo::methods, wanted);
}

const FieldInfo* ClassInfo::FindField(std::string_view wanted) const {
    return FindInChain(this, &ClassInfo::fields, wanted);
}

}  // namespace kestrune
