// SPDX-License-Identifier: MIT
#include "net/ClientProxy.h"

#include <utility>

namespace kestrune {

std::uint16_t ClientProxy::PortOf(const ProxyRoute& route) {
    if (route.port != 0) {
        return route.port;
    }
    // The ports that nc and curl assume for each kind.
    return route.type == ptHttpConnect ? std::uint16_t{3128} : std::uint16_t{1080};
}

// Needs `attempt` to be set, since it is dereferenced unchecked. Any earlier stage is dropped
// first, along with its flags.
void ClientProxy::OpenStage(SOCKET s, const std::string& host, std::uint16_t port) {
    CloseStage();
    const ProxyRoute& route = *attempt;
    // The explicit size keeps a password whole even if it contains a NUL byte.
    ProxyCredentials credentials{route.user, std::string(route.password.CString(), route.password.Size())};
    const ProxyTarget target{host, port};
    std::unique_ptr<ProxyHandshake> handshake = route.type == ptHttpConnect
                                                    ? MakeHttpConnectHandshake(target, credentials)
                                                    : MakeSocks5Handshake(target, credentials);
    // The handshake has been made by now, so this plain copy of the password is wiped before the
    // string's memory is released.
    tls::SecretText::WipeString(credentials.password);
    stage = std::make_unique<ProxyStage>(s, std::move(handshake));
}

// Both flags describe the stage's connection, so they are cleared with it and do not carry over to
// the next one.
void ClientProxy::CloseStage() {
    stage.reset();
    writeWanted = false;
    readPosted = false;
}

}  // namespace kestrune
