// SPDX-License-Identifier: MIT
#include "net/ClientTls.h"

#include <utility>

#include "platform/tls/TlsError.h"

namespace kestrune {

void ClientTls::Open(SOCKET s, std::string_view host, std::unique_ptr<ByteTransport> below) {
    // The old channel was made from *context, so it goes before the context may be replaced below.
    CloseChannel();
    setupFailure.clear();
    // Unchanged settings reuse the context; a first call or changed settings build a new one.
    if (!context || context->Settings() != settings) {
        try {
            context = std::make_unique<tls::TlsContext>(settings);
        } catch (const tls::TlsError& error) {
            // The throw skipped the assignment, so a context made from older settings may still be
            // held here; without it, the next Open builds afresh.
            context.reset();
            setupFailure = error.what();
            return;
        }
    }
    channel = std::make_unique<TlsChannel>(*context, serverName.empty() ? host : std::string_view(serverName),
                                           below ? std::move(below) : std::make_unique<SocketTransport>(s));
}

// A setup failure is handed out and cleared, so a second call does not repeat it. Otherwise the
// reason is copied out before the channel is destroyed; a channel that neither failed nor was
// handshaking gives an empty reason but is closed too.
std::string ClientTls::TakeFailureReason() {
    if (!setupFailure.empty()) {
        return std::exchange(setupFailure, std::string());
    }
    if (!channel) {
        return {};
    }
    std::string reason;
    if (channel->State() == tls::TlsState::Failed) {
        reason = channel->FailureReason();
    } else if (channel->Handshaking()) {
        reason = "the TLS handshake did not complete";
    }
    // Reported once: the rest of the failure handling closes the channel.
    CloseChannel();
    return reason;
}

void ClientTls::CloseChannel() {
    channel.reset();
    readPosted = false;
}

}  // namespace kestrune
