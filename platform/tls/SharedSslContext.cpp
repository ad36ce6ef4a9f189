// SPDX-License-Identifier: MIT
#include "platform/tls/SharedSslContext.h"

#include <openssl/err.h>

#include "platform/tls/ClientCertificate.h"
#include "platform/tls/TlsContext.h"
#include "platform/tls/TlsError.h"

namespace kestrune::tls {

namespace {

// The index under which each SSL_CTX points back to its SharedSslContext,
// for the key log callback, which OpenSSL calls with the connection only.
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

SharedSslContext::SharedSslContext(const TlsSettings& settings)
    : verifyPeer_(settings.verifyPeer),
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
    // A connection with nothing under way gives its record buffers back, so
    // an idle one holds none.
    SSL_CTX_set_mode(context, SSL_MODE_AUTO_RETRY | SSL_MODE_RELEASE_BUFFERS);
    OfferProtocols(context, settings, alpn_);
    // With pinned keys the peer's certificate is checked even when its chain
    // is not: OpenSSL ignores a failed check unless it verifies the peer.
    const bool checksPeer = verifyPeer_ || !pins_.Empty();
    SSL_CTX_set_verify(context, checksPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    if (!pins_.Empty()) {
        SSL_CTX_set_cert_verify_callback(context, &SharedSslContext::VerifyWithPins, this);
    }
    if (verifyPeer_) {
        LoadTrustAnchors(context, settings);
    }
    LoadClientCertificate(context, settings);
    if (!settings.keyLogFile.empty()) {
        keyLog_.emplace(settings.keyLogFile);
        SSL_CTX_set_keylog_callback(context, &SharedSslContext::LogKey);
    }
    SSL_CTX_set_ex_data(context, ContextIndex(), this);
    // Sessions are kept by each client's configuration, not here.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, &TlsContext::KeepNewSession);
}

int SharedSslContext::VerifyWithPins(X509_STORE_CTX* store, void* self) {
    const auto* context = static_cast<const SharedSslContext*>(self);
    if (context->verifyPeer_ && X509_verify_cert(store) != 1) {
        return 0;
    }
    if (!context->pins_.Match(X509_STORE_CTX_get0_cert(store))) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

void SharedSslContext::LogKey(const SSL* connection, const char* line) {
    const auto* self =
        static_cast<const SharedSslContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), ContextIndex()));
    if (self != nullptr && self->keyLog_) {
        self->keyLog_->Append(line);
    }
}

}  // namespace kestrune::tls
