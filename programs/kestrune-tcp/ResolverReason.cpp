// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/ResolverReason.h"

#include <netdb.h>
#include <sys/socket.h>

namespace kestrune {

// Blocks while it repeats the look-up, because the reason comes from getaddrinfo's return code; a
// success frees the list and returns an empty string.
std::string ResolverReason(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result == 0) {
        freeaddrinfo(found);
        return {};
    }
    return gai_strerror(result);
}

}  // namespace kestrune
