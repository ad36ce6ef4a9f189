// SPDX-License-Identifier: MIT
#include "platform/tls/AlpnProtocols.h"

#include <algorithm>

#include "platform/tls/SettingList.h"
#include "platform/tls/TlsError.h"

namespace kestrune::tls {

namespace {

constexpr std::size_t kLongestName = 255;

}  // namespace

AlpnProtocols::AlpnProtocols(std::string_view list) {
    for (const std::string_view name : SettingList(list, ',')) {
        if (name.empty() || name.size() > kLongestName) {
            throw TlsError("an ALPN protocol name must have 1 to 255 bytes: '" + std::string(name) + "'");
        }
        names_.emplace_back(name);
        wire_.push_back(static_cast<unsigned char>(name.size()));
        wire_.insert(wire_.end(), name.begin(), name.end());
    }
}

bool AlpnProtocols::Offered(std::string_view protocol) const {
    return std::find(names_.begin(), names_.end(), protocol) != names_.end();
}

}  // namespace kestrune::tls
