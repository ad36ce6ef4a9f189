// SPDX-License-Identifier: MIT
#include "platform/tls/TlsContext.h"

#include <openssl/err.h>

#include "platform/tls/ClientCertificate.h"
#include "platform/tls/TlsError.h"

namespace kestrune::tls {

namespace {

// The index under which each SSL_CTX points back to its TlsContext, for the
// new-session callback, which OpenSSL calls with the connection only.
int ContextIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

void LoadTrustAnchors(SSL_CTX* context, const TlsSettings& settings) {
    if (settings.caFile.empty() && settings.caPath.empty()) {
        if (SSL_CTX_set_default_verify_paths(context) != 1) {
            throw TlsError(TakeOpenSslReason("the system's trust store cannot be read"));
        }
        return;
    }
    const char* file = settings.caFile.empty() ? nullptr : settings.caFile.c_str();
    const char* path = settings.caPath.empty() ? nullptr : settings.caPath.c_str();
    if (SSL_CTX_load_verify_locations(context, file, path) != 1) {
        throw TlsError(TakeOpenSslReason("the trusted certificates cannot be read"));
    }
}

void OfferProtocols(SSL_CTX* context, const TlsSettings& settings, const AlpnProtocols& alpn) {
    SSL_CTX_set_min_proto_version(context, settings.minVersion == TlsVersion::Tls1_3 ? TLS1_3_VERSION : TLS1_2_VERSION);
    if (!settings.groups.empty() && SSL_CTX_set1_groups_list(context, settings.groups.c_str()) != 1) {
        throw TlsError("the key exchange groups cannot be used: " + TakeOpenSslReason(settings.groups.c_str()));
    }
    // Unlike the other setters, this one returns 0 on success.
    if (!alpn.Empty() &&
        SSL_CTX_set_alpn_protos(context, alpn.Wire().data(), static_cast<unsigned int>(alpn.Wire().size())) != 0) {
        throw TlsError(TakeOpenSslReason("the ALPN protocols cannot be offered"));
    }
}

}  // namespace

TlsContext::TlsContext(const TlsSettings& settings)
    : settings_(settings),
      alpn_(settings.alpn),
      pins_(settings.pinnedKeys),
      context_(SSL_CTX_new(TLS_client_method())) {
    ERR_clear_error();
    if (!context_) {
        throw TlsError(TakeOpenSslReason("no TLS context can be made"));
    }
    SSL_CTX* context = context_.get();
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    // The memory BIOs under each connection grow as needed, so a write is
    // always taken whole; the sending side's own queue bounds the memory.
    SSL_CTX_set_mode(context, SSL_MODE_AUTO_RETRY);
    OfferProtocols(context, settings_, alpn_);
    // With pinned keys the peer's certificate is checked even when its chain
    // is not: OpenSSL ignores a failed check unless it verifies the peer.
    const bool checksPeer = settings_.verifyPeer || !pins_.Empty();
    SSL_CTX_set_verify(context, checksPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    if (!pins_.Empty()) {
        SSL_CTX_set_cert_verify_callback(context, &TlsContext::VerifyWithPins, this);
    }
    if (settings_.verifyPeer) {
        LoadTrustAnchors(context, settings_);
    }
    LoadClientCertificate(context, settings_);
    if (!settings_.keyLogFile.empty()) {
        keyLog_.emplace(settings_.keyLogFile);
        SSL_CTX_set_keylog_callback(context, &TlsContext::LogKey);
    }

    SSL_CTX_set_ex_data(context, ContextIndex(), this);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, &TlsContext::KeepNewSession);
}

SSL_SESSION* TlsContext::SessionFor(std::string_view serverName) const {
    if (!session_ || sessionServer_ != serverName) {
        return nullptr;
    }
    return session_.get();
}

int TlsContext::VerifyWithPins(X509_STORE_CTX* store, void* self) {
    const auto* context = static_cast<const TlsContext*>(self);
    if (context->settings_.verifyPeer && X509_verify_cert(store) != 1) {
        return 0;
    }
    if (!context->pins_.Match(X509_STORE_CTX_get0_cert(store))) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

void TlsContext::LogKey(const SSL* connection, const char* line) {
    const auto* self = static_cast<const TlsContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), ContextIndex()));
    if (self != nullptr && self->keyLog_) {
        self->keyLog_->Append(line);
    }
}

int TlsContext::KeepNewSession(SSL* connection, SSL_SESSION* session) {
    auto* self = static_cast<TlsContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), ContextIndex()));
    if (self == nullptr || SSL_SESSION_is_resumable(session) != 1) {
        return 0;
    }
    // Each connection carries the name it was made for (TlsSession sets it).
    const auto* serverName = static_cast<const std::string*>(SSL_get_app_data(connection));
    self->session_.reset(session);
    self->sessionServer_ = serverName != nullptr ? *serverName : std::string();
    return 1;  // the reference is ours now
}

}  // namespace kestrune::tls
