// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// A TLS client configuration: protocol limits, trust anchors, the client
/// certificate, and the session kept for resuming the next connection.

#include <memory>
#include <string>
#include <string_view>

#include "platform/tls/AlpnProtocols.h"
#include "platform/tls/OpenSslHandles.h"
#include "platform/tls/SharedSslContext.h"
#include "platform/tls/TlsSettings.h"

namespace kestrune::tls {

/// One client configuration that every connection of a component shares.
///
/// It allows TLS 1.2 and 1.3 only (or 1.3 alone) and no renegotiation. With
/// pinned keys, a peer's certificate is also checked against them (and the
/// chain only when the peer is verified). The last session that
/// a server handed out is kept (one server: the one last connected to), so
/// that a reconnection can resume it instead of making a full handshake.
/// OpenSSL's context under it is shared with every other configuration made
/// from the same settings (SslContextCache.h); the kept session is this
/// configuration's own.
class TlsContext {
public:
    /// Makes the configuration.
    /// \throws TlsError with the TLS library's reason when a file named in
    ///         `settings` cannot be used or a list in it cannot be read.
    explicit TlsContext(const TlsSettings& settings);

    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    const TlsSettings& Settings() const { return settings_; }
    SSL_CTX* Handle() const { return shared_->Handle(); }
    const AlpnProtocols& Alpn() const { return shared_->Alpn(); }
    bool PinsKeys() const { return shared_->PinsKeys(); }

    /// Makes `connection`, made from Handle(), file the sessions it receives
    /// here. `serverName` is the name they are filed under; it must outlive
    /// the connection.
    void FileSessionsOf(SSL* connection, const std::string* serverName);
    /// OpenSSL's new-session callback of every shared context: files the
    /// session with the configuration its connection was made for.
    static int KeepNewSession(SSL* connection, SSL_SESSION* session);

    /// The session last received from `serverName`, or null.
    SSL_SESSION* SessionFor(std::string_view serverName) const;
    /// Forgets the kept session, as after a failed handshake with it.
    void ForgetSession() { session_.reset(); }

private:
    TlsSettings settings_;
    std::shared_ptr<const SharedSslContext> shared_;
    UniqueSslSession session_;
    std::string sessionServer_;
};

}  // namespace kestrune::tls
