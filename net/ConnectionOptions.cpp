// SPDX-License-Identifier: MIT
#include <kestrune/net/ConnectionOptions.h>

namespace kestrune {

namespace {

// setsockopt reads the value through a pointer and a size, so it is given a local int.
int SetInteger(SOCKET s, int level, int option, std::int32_t value) {
    const int integer = value;
    return setsockopt(s, level, option, &integer, static_cast<int>(sizeof integer));
}

}  // namespace

// Stops at the first option refused; those set before it stay set on the socket.
int ConnectionOptions::Apply(SOCKET s) const {
    struct Setting {
        int level;
        int option;
        std::int32_t value;
    };
    // Keepalive first: the timings only matter once probes are on.
    const Setting settings[] = {
        {SOL_SOCKET_, SO_KEEPALIVE_, KeepAlive() ? 1 : 0}, {IPPROTO_TCP_, TCP_KEEPIDLE_, keepAliveTime},
        {IPPROTO_TCP_, TCP_KEEPINTVL_, keepAliveInterval}, {IPPROTO_TCP_, TCP_KEEPCNT_, keepAliveCount},
        {IPPROTO_TCP_, TCP_USER_TIMEOUT_, userTimeout},
    };
    for (const Setting& setting : settings) {
        // Zero or less leaves the system's setting alone: without keepalive, SO_KEEPALIVE is not
        // switched off but skipped, while a positive userTimeout is still applied.
        if (setting.value <= 0) {
            continue;
        }
        if (SetInteger(s, setting.level, setting.option, setting.value) != 0) {
            return SOCKET_ERROR;
        }
    }
    return 0;
}

}  // namespace kestrune
