// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// What a client keeps for going through a proxy: the settings its
/// properties hold, the proxy that the current attempt goes through, and the
/// current connection's stage over it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <kestrune/messages/Message.h>
#include <kestrune/net/ProxyType.h>

#include "net/ProxyStage.h"
#include "platform/tls/SecretText.h"

namespace kestrune {

/// The client's own message, to itself: bytes that came with the proxy's
/// last answer wait for the read procedure (WParam: the socket).
inline constexpr UINT CM_TUNNELBYTESMESSAGE = WM_USER + 5;

/// A proxy and the credentials for it.
struct ProxyRoute {
    TProxyType type = ptNone;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    tls::SecretText password;
};

/// A client's proxy state; made when a proxy property is first written, so a
/// client that goes through none carries none of it.
struct ClientProxy {
    /// The settings, from the properties (password included).
    ProxyRoute settings;
    bool fromEnvironment = false;
    /// Why the last attempt's handshake with a proxy failed; empty otherwise.
    std::string lastError;
    /// The proxy of the attempt under way, chosen when it started.
    std::optional<ProxyRoute> attempt;
    /// The current connection's stage, from the TCP connection to the proxy
    /// until TLS takes it over or its last early bytes have been read.
    std::unique_ptr<ProxyStage> stage;
    /// Write notifications are asked for so that the handshake can go on.
    bool writeWanted = false;
    /// A read notification for the early bytes is queued.
    bool readPosted = false;

    /// The port to connect to for `route`: its own, or the kind's usual one.
    static std::uint16_t PortOf(const ProxyRoute& route);
    /// Starts the stage over `s` to reach `host` and `port` through the
    /// attempt's proxy.
    void OpenStage(SOCKET s, const std::string& host, std::uint16_t port);
    /// Forgets the connection's stage and what belongs to it.
    void CloseStage();
};

}  // namespace kestrune
