// SPDX-License-Identifier: MIT
#include "platform/components/ClassBuilder.h"

#include <algorithm>

#include "platform/components/SameText.h"

namespace kestrune {

// Turns identifiers from property values into a bool or a list index, ignoring case; an unknown
// word throws here, while FindEnumName leaves that to its caller.
bool PropertyValueAsBool(const PropertyValue& value) {
    const std::string& word = PropertyValueAs<Identifier>(value).name;
    if (SameText(word, "True")) {
        return true;
    }
    if (SameText(word, "False")) {
        return false;
    }
    throw Exception("Invalid property value");
}

std::ptrdiff_t FindEnumName(const std::vector<std::string>& names, const std::string& word) {
    const auto found =
        std::find_if(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, word); });
    // If names repeat, the first match wins; its position is the index.
    return found == names.end() ? -1 : found - names.begin();
}

}  // namespace kestrune
