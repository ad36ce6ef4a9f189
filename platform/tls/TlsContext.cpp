// SPDX-License-Identifier: MIT
#include "platform/tls/TlsContext.h"

#include "platform/tls/SslContextCache.h"

namespace kestrune::tls {

namespace {

// The indexes under which each connection points to the configuration that
// keeps its sessions and to the name they are filed under: the context is
// shared, so the new-session callback finds both through the connection.
int ConfigurationIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int ServerNameIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

TlsContext::TlsContext(const TlsSettings& settings) : settings_(settings), shared_(SharedSslContextFor(settings)) {}

void TlsContext::FileSessionsOf(SSL* connection, const std::string* serverName) {
    SSL_set_ex_data(connection, ConfigurationIndex(), this);
    SSL_set_ex_data(connection, ServerNameIndex(), const_cast<std::string*>(serverName));
}

SSL_SESSION* TlsContext::SessionFor(std::string_view serverName) const {
    if (!session_ || sessionServer_ != serverName) {
        return nullptr;
    }
    return session_.get();
}

int TlsContext::KeepNewSession(SSL* connection, SSL_SESSION* session) {
    auto* self = static_cast<TlsContext*>(SSL_get_ex_data(connection, ConfigurationIndex()));
    if (self == nullptr || SSL_SESSION_is_resumable(session) != 1) {
        return 0;
    }
    const auto* serverName = static_cast<const std::string*>(SSL_get_ex_data(connection, ServerNameIndex()));
    self->session_.reset(session);
    self->sessionServer_ = serverName != nullptr ? *serverName : std::string();
    return 1;  // the reference is ours now
}

}  // namespace kestrune::tls
