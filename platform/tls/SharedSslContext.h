// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The part of a TLS client configuration that depends on its settings alone
/// (OpenSSL's context with its trust store, client certificate, offers and
/// checks), shared by every client whose settings are the same.

#include <optional>

#include "platform/tls/AlpnProtocols.h"
#include "platform/tls/KeyLogFile.h"
#include "platform/tls/OpenSslHandles.h"
#include "platform/tls/PinnedKeys.h"
#include "platform/tls/TlsSettings.h"

namespace kestrune::tls {

/// OpenSSL's context for one set of settings. Its files are read once, when
/// it is made; it keeps no state of any one connection, so connections of
/// several clients, on several threads, may be made from it at once.
class SharedSslContext {
public:
    /// \throws TlsError with the TLS library's reason when a file named in
    ///         `settings` cannot be used or a list in it cannot be read.
    explicit SharedSslContext(const TlsSettings& settings);

    SharedSslContext(const SharedSslContext&) = delete;
    SharedSslContext& operator=(const SharedSslContext&) = delete;

    SSL_CTX* Handle() const { return context_.get(); }
    const AlpnProtocols& Alpn() const { return alpn_; }
    bool PinsKeys() const { return !pins_.Empty(); }

private:
    static int VerifyWithPins(X509_STORE_CTX* store, void* self);
    static void LogKey(const SSL* connection, const char* line);

    bool verifyPeer_;
    AlpnProtocols alpn_;
    PinnedKeys pins_;
    std::optional<KeyLogFile> keyLog_;
    UniqueSslContext context_;
};

}  // namespace kestrune::tls
