// SPDX-License-Identifier: MIT
#include "platform/tls/SettingList.h"

namespace kestrune::tls {

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::vector<std::string_view> SettingList(std::string_view list, char separator) {
    std::vector<std::string_view> entries;
    if (Trimmed(list).empty()) {
        return entries;
    }
    for (;;) {
        const std::size_t end = list.find(separator);
        entries.push_back(Trimmed(list.substr(0, end)));
        if (end == std::string_view::npos) {
            return entries;
        }
        list.remove_prefix(end + 1);
    }
}

}  // namespace kestrune::tls
