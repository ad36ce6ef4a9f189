// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// A TLS client configuration: protocol limits, trust anchors, the client
/// certificate, and the session kept for resuming the next connection.

#include <string>
#include <string_view>

#include "platform/tls/OpenSslHandles.h"
#include "platform/tls/TlsSettings.h"

namespace kestrune::tls {

/// One client configuration that every connection of a component shares.
///
/// It allows TLS 1.2 and 1.3 only and no renegotiation. The last session that
/// a server handed out is kept (one server: the one last connected to), so
/// that a reconnection can resume it instead of making a full handshake.
class TlsContext {
public:
    /// Makes the configuration.
    /// \throws TlsError with the TLS library's reason when a file named in
    ///         `settings` cannot be used.
    explicit TlsContext(const TlsSettings& settings);

    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    const TlsSettings& Settings() const { return settings_; }
    SSL_CTX* Handle() const { return context_.get(); }

    /// The session last received from `serverName`, or null.
    SSL_SESSION* SessionFor(std::string_view serverName) const;
    /// Forgets the kept session, as after a failed handshake with it.
    void ForgetSession() { session_.reset(); }

private:
    static int KeepNewSession(SSL* connection, SSL_SESSION* session);

    TlsSettings settings_;
    UniqueSslContext context_;
    UniqueSslSession session_;
    std::string sessionServer_;
};

}  // namespace kestrune::tls
