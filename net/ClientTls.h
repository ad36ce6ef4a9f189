// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// What a client keeps for TLS: the settings its properties hold, the TLS
/// configuration made from them (kept across connections, so that a
/// reconnection can resume the last session), and the current connection's
/// channel.

#include <memory>
#include <string>
#include <string_view>

#include <kestrune/winsock/Winsock.h>

#include "net/TlsChannel.h"
#include "platform/tls/TlsContext.h"
#include "platform/tls/TlsSettings.h"

namespace kestrune {

/// The client's own message, to itself: plain bytes that a receive left
/// behind wait for the read procedure (WParam: the socket they came from).
inline constexpr UINT CM_PLAINBYTESMESSAGE = WM_USER + 4;

/// A client's TLS state; made when a TLS property is first written, so a
/// plain client carries none of it.
struct ClientTls {
    bool enabled = false;
    /// The name sent and checked; empty means the client's Host.
    std::string serverName;
    tls::TlsSettings settings;
    /// The configuration, made at the first connection and again after the
    /// settings have changed.
    std::unique_ptr<tls::TlsContext> context;
    /// The current connection's channel, from the TCP connection to its close.
    std::unique_ptr<TlsChannel> channel;
    /// A failure that happened before a channel existed (an unusable file),
    /// not yet reported.
    std::string setupFailure;
    /// The client's own read message for plain bytes that a receive left
    /// behind is queued, as a socket's FD_READ is until the next receive.
    bool readPosted = false;

    /// Starts a channel on `s` for `host` (or serverName when set), over
    /// `below` (a stage over `s`), or over `s` itself when it is null. A
    /// setting that cannot be used leaves no channel and its reason in
    /// setupFailure.
    void Open(SOCKET s, std::string_view host, std::unique_ptr<ByteTransport> below = nullptr);
    /// Why the connection failed at the TLS level, taken once: the channel's
    /// failure, a handshake that the connection ended before it completed, or
    /// setupFailure; empty when TLS had no part in it.
    std::string TakeFailureReason();
    /// Forgets the connection's channel and its queued read message.
    void CloseChannel();
};

}  // namespace kestrune
