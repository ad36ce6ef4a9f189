// SPDX-License-Identifier: MIT
#include "platform/tls/TlsContext.h"

#include <openssl/err.h>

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

void LoadClientCertificate(SSL_CTX* context, const TlsSettings& settings) {
    if (settings.certFile.empty()) {
        return;
    }
    const std::string& keyFile = settings.keyFile.empty() ? settings.certFile : settings.keyFile;
    if (SSL_CTX_use_certificate_chain_file(context, settings.certFile.c_str()) != 1) {
        throw TlsError(TakeOpenSslReason("the client certificate cannot be read"));
    }
    if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw TlsError(TakeOpenSslReason("the client key cannot be read"));
    }
    if (SSL_CTX_check_private_key(context) != 1) {
        throw TlsError(TakeOpenSslReason("the client key does not match its certificate"));
    }
}

}  // namespace

TlsContext::TlsContext(const TlsSettings& settings) : settings_(settings), context_(SSL_CTX_new(TLS_client_method())) {
    ERR_clear_error();
    if (!context_) {
        throw TlsError(TakeOpenSslReason("no TLS context can be made"));
    }
    SSL_CTX* context = context_.get();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    // The memory BIOs under each connection grow as needed, so a write is
    // always taken whole; the sending side's own queue bounds the memory.
    SSL_CTX_set_mode(context, SSL_MODE_AUTO_RETRY);
    SSL_CTX_set_verify(context, settings.verifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    if (settings.verifyPeer) {
        LoadTrustAnchors(context, settings);
    }
    LoadClientCertificate(context, settings);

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
