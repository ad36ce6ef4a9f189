// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The entries of a setting that lists several values in one text.

#include <string_view>
#include <vector>

namespace kestrune::tls {

/// The entries of `list` between each `separator`, with the spaces around
/// them removed; empty entries are kept, and an empty or blank list has none.
std::vector<std::string_view> SettingList(std::string_view list, char separator);

}  // namespace kestrune::tls
