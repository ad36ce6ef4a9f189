// SPDX-License-Identifier: MIT
#include "platform/tls/TlsServerName.h"

#include <arpa/inet.h>

namespace kestrune::tls {

// Strips one pair of brackets, then lets inet_pton decide: "[::1]" becomes "::1" and an address,
// while "example.org" parses as neither family and stays a name.
TlsServerName ParseServerName(std::string_view name) {
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    TlsServerName parsed{std::string(name), false};
    unsigned char address[16];
    parsed.isAddress =
        inet_pton(AF_INET, parsed.text.c_str(), address) == 1 || inet_pton(AF_INET6, parsed.text.c_str(), address) == 1;
    return parsed;
}

}  // namespace kestrune::tls
