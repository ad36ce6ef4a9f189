// SPDX-License-Identifier: MIT
// inet_pton: the system's converter, which agrees with the platform's on the
// standard forms; only the family numbers differ.

#include <kestrune/winsock/Winsock.h>
#include "platform/winsock/LastError.h"
#include "platform/winsock/PosixNetwork.h"

namespace kestrune {

int inet_pton(int family, const char* text, void* address) {
    if (family != AF_INET_ && family != AF_INET6_) {
        SetLastSocketError(WSAEAFNOSUPPORT);
        return -1;
    }
    if (text == nullptr || address == nullptr) {
        return 0;
    }
    return ::inet_pton(family == AF_INET_ ? AF_INET : AF_INET6, text, address) == 1 ? 1 : 0;
}

}  // namespace kestrune
