// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The TCP options that a client sets on each new socket before it connects:
/// the keepalive timings and the user timeout that find a silently dead peer.

#include <kestrune/Export.h>

#include <cstdint>

#include <kestrune/winsock/Winsock.h>

namespace kestrune {

/// Dead-peer detection settings; 0 leaves a setting to the system.
struct KESTRUNE_API ConnectionOptions {
    std::int32_t keepAliveTime = 0;      ///< seconds idle before the first probe
    std::int32_t keepAliveInterval = 0;  ///< seconds between unanswered probes
    std::int32_t keepAliveCount = 0;     ///< unanswered probes that end the connection
    std::int32_t userTimeout = 0;        ///< milliseconds sent bytes may stay unacknowledged

    /// Whether any keepalive timing is set; keepalive is then switched on.
    /// \return whether keepalive is switched on.
    bool KeepAlive() const { return keepAliveTime > 0 || keepAliveInterval > 0 || keepAliveCount > 0; }

    /// Sets the options that are not left to the system on `s`, making no call
    /// at all when none is set.
    /// \param s the new socket, before it connects.
    /// \return 0, or SOCKET_ERROR with the socket layer's last error set.
    int Apply(SOCKET s) const;
};

}  // namespace kestrune
