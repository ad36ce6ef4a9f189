// SPDX-License-Identifier: MIT
// The client's proxies: their properties, the choice of the proxy for each
// attempt, and the proxy's handshake, which comes between the TCP connection
// to the proxy and TLS (or OnConnected), on the socket's notifications.

#include <kestrune/net/SimpleTCPClient.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include <kestrune/messages/WinUser.h>

#include "net/ClientProxy.h"
#include "net/ClientTls.h"
#include "net/ClientTrace.h"
#include "net/EndpointList.h"
#include "net/proxy/ProxyEnvironment.h"

namespace kestrune {

namespace {

// A notification's error field above this base carries an error.
constexpr int kSocketErrorBase = 10000;

}  // namespace

ClientProxy& TSimpleTCPClient::Proxy() {
    if (!FProxy) {
        FProxy = std::make_unique<ClientProxy>();
    }
    return *FProxy;
}

TProxyType TSimpleTCPClient::ProxyType() const {
    return FProxy ? FProxy->settings.type : ptNone;
}

void TSimpleTCPClient::SetProxyType(TProxyType Value) {
    if (Value != ProxyType()) {
        Proxy().settings.type = Value;
    }
}

std::string TSimpleTCPClient::ProxyHost() const {
    return FProxy ? FProxy->settings.host : std::string();
}

void TSimpleTCPClient::SetProxyHost(std::string Value) {
    if (Value != ProxyHost()) {
        Proxy().settings.host = std::move(Value);
    }
}

std::uint16_t TSimpleTCPClient::ProxyPort() const {
    return FProxy ? FProxy->settings.port : std::uint16_t{0};
}

void TSimpleTCPClient::SetProxyPort(std::uint16_t Value) {
    if (Value != ProxyPort()) {
        Proxy().settings.port = Value;
    }
}

std::string TSimpleTCPClient::ProxyUser() const {
    return FProxy ? FProxy->settings.user : std::string();
}

void TSimpleTCPClient::SetProxyUser(std::string Value) {
    if (Value != ProxyUser()) {
        Proxy().settings.user = std::move(Value);
    }
}

void TSimpleTCPClient::SetProxyPassword(std::string Value) {
    if (Value.empty() && !FProxy) {
        return;
    }
    // Takes the text and overwrites Value's buffer; the old password's too.
    Proxy().settings.password.Take(Value);
}

bool TSimpleTCPClient::ProxyFromEnvironment() const {
    return FProxy && FProxy->fromEnvironment;
}

void TSimpleTCPClient::SetProxyFromEnvironment(bool Value) {
    if (Value != ProxyFromEnvironment()) {
        Proxy().fromEnvironment = Value;
    }
}

std::string TSimpleTCPClient::LastProxyError() const {
    return FProxy ? FProxy->lastError : std::string();
}

// Each attempt chooses its proxy afresh, so that a change of the properties
// or of the environment holds from the next attempt on.
bool TSimpleTCPClient::RouteThroughProxy(std::string& host, std::uint16_t& port) {
    if (!FProxy) {
        return true;
    }
    ClientProxy& proxy = *FProxy;
    proxy.lastError.clear();
    proxy.attempt.reset();
    if (proxy.settings.type != ptNone) {
        proxy.attempt.emplace(proxy.settings);
    } else if (proxy.fromEnvironment) {
        EnvironmentProxy named = ReadEnvironmentProxy(host, port, [](const char* name) { return std::getenv(name); });
        if (!named.problem.empty()) {
            // Connecting straight to Host would go around the user's proxy.
            RefuseEnvironmentProxy(named.problem);
            return false;
        }
        if (named.type != ptNone) {
            ProxyRoute route;
            route.type = named.type;
            route.host = std::move(named.host);
            route.port = named.port;
            route.user = std::move(named.user);
            route.password.Take(named.password);
            proxy.attempt.emplace(std::move(route));
        }
    }
    if (!proxy.attempt) {
        return true;
    }
    host = proxy.attempt->host;
    port = ClientProxy::PortOf(*proxy.attempt);
    return true;
}

void TSimpleTCPClient::RefuseEnvironmentProxy(const std::string& problem) {
    const Lifetime::Watch self = WatchLifetime();
    FProxy->lastError = problem;
    Raise(OnProxyError, this, problem);
    // A handler may have given the attempt up, or freed the client.
    if (!self.Ended() && FState == ConnectionState::Connecting) {
        DoError(-1, WSAEINVAL);
    }
}

bool TSimpleTCPClient::TunnelWanted() const {
    return FProxy && FProxy->attempt;
}

void TSimpleTCPClient::StartTunnel() {
    SetState(ConnectionState::Tunnelling);
    const Endpoint endpoint = CurrentEndpoint();
    Trace([&] { return trace::TunnelRequested(FProxy->attempt->type == ptSocks5, endpoint.host, endpoint.port); });
    FProxy->OpenStage(FSocket, endpoint.host, endpoint.port);
    FProxy->stage->Begin();
    AfterTunnelStep();
}

bool TSimpleTCPClient::HandleProxyNotification(const TMessage& Message) {
    if (Message.Msg == CM_TUNNELBYTESMESSAGE) {
        FProxy->readPosted = false;
        if (Message.WParam == FSocket && FState == ConnectionState::Established && FProxy->stage) {
            ReadTunnelBytes();
        }
        return true;
    }
    if (Message.Msg == CM_SOCKETMESSAGE && FState == ConnectionState::Established && Message.WParam == FSocket &&
        WSAGetSelectEvent(Message.LParam) == FD_CLOSE) {
        // The bytes that came with the proxy's answer come before the close,
        // as a socket's own bytes do.
        const Lifetime::Watch self = WatchLifetime();
        const SOCKET socket = FSocket;
        ReadTunnelBytes();
        return self.Ended() || FSocket != socket;
    }
    // Everything but the handshake's own notifications takes the usual way:
    // errors reach DoError, and other sockets' notifications are dropped.
    if (Message.Msg != CM_SOCKETMESSAGE || FState != ConnectionState::Tunnelling || Message.WParam != FSocket ||
        WSAGetSelectError(Message.LParam) > kSocketErrorBase) {
        return false;
    }
    ProxyStage& stage = *FProxy->stage;
    switch (WSAGetSelectEvent(Message.LParam)) {
    case FD_READ:
        stage.Readable(false);
        break;
    case FD_CLOSE:
        stage.Readable(true);
        break;
    case FD_WRITE:
        stage.Writable();
        break;
    default:
        return false;
    }
    AfterTunnelStep();
    return true;
}

void TSimpleTCPClient::AfterTunnelStep() {
    ProxyStage& stage = *FProxy->stage;
    switch (stage.Current()) {
    case ProxyStage::Step::Going:
        WantTunnelWrites(stage.HasUnsent());
        return;
    case ProxyStage::Step::Failed:
        DoError(static_cast<int>(FSocket), stage.Error());
        return;
    case ProxyStage::Step::Open:
        TunnelOpened();
        return;
    }
}

// Write notifications are asked for exactly while the handshake's bytes wait
// for room; registering anew makes the socket layer post one as soon as
// there is.
void TSimpleTCPClient::WantTunnelWrites(bool wanted) {
    if (wanted == FProxy->writeWanted) {
        return;
    }
    FProxy->writeWanted = wanted;
    WSAAsyncSelect(FSocket, MessageWindow(), CM_SOCKETMESSAGE, NotificationMask() | (wanted ? FD_WRITE : 0));
}

void TSimpleTCPClient::TunnelOpened() {
    WantTunnelWrites(false);
    const Lifetime::Watch self = WatchLifetime();
    const bool peerClosed = FProxy->stage->PeerClosed();
    if (FTls && FTls->enabled) {
        // TLS reads through the stage, the bytes that came with the proxy's
        // answer first.
        StartTlsHandshake();
        // The close that the stage took ends the handshake as a close of the
        // socket's would.
        if (peerClosed && !self.Ended() && FState == ConnectionState::Handshaking && TlsActive()) {
            TlsHandshakeNotification(FD_CLOSE);
        }
        return;
    }
    // Without early bytes the connection reads its socket straight away.
    const bool early = FProxy->stage->Waiting() > 0 || peerClosed;
    if (!early) {
        FProxy->CloseStage();
    }
    const SOCKET socket = FSocket;
    ConnectionEstablished();
    if (self.Ended() || !early || FSocket != socket || !FProxy->stage || FProxy->readPosted) {
        return;
    }
    // The socket will not tell of bytes the stage holds already: the read
    // procedure gets them after OnConnected, as a read notification of
    // their own.
    FProxy->readPosted = true;
    PostMessageA(MessageWindow(), CM_TUNNELBYTESMESSAGE, FSocket, 0);
}

void TSimpleTCPClient::ReadTunnelBytes() {
    const Lifetime::Watch self = WatchLifetime();
    const SOCKET socket = FSocket;
    if (FProxy->stage->Waiting() > 0) {
        ReadReceivedBytes();
        if (self.Ended() || FSocket != socket || !FProxy->stage || FState != ConnectionState::Established) {
            return;
        }
    }
    if (FProxy->stage->Waiting() > 0) {
        return;  // a handler chose to leave them; its next receive gets them
    }
    const bool peerClosed = FProxy->stage->PeerClosed();
    FProxy->CloseStage();
    if (peerClosed) {
        DoPeerClosed(static_cast<int>(socket));
    }
}

int TSimpleTCPClient::TunnelReceive(void* Buf, int Count) {
    if (!FProxy || !FProxy->stage) {
        return TCustomSocket1::ReceiveFromSocket(Buf, Count);
    }
    if (FState != ConnectionState::Established) {
        // The handshake's bytes are not the application's.
        WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    return FProxy->stage->Receive(static_cast<std::uint8_t*>(Buf), Count);
}

int TSimpleTCPClient::TunnelBytesWaiting() {
    if (!FProxy || !FProxy->stage) {
        return TCustomSocket1::BytesWaiting();
    }
    if (FState != ConnectionState::Established) {
        return 0;
    }
    const int inSocket = TCustomSocket1::BytesWaiting();
    if (inSocket < 0) {
        return inSocket;
    }
    return static_cast<int>(std::min<long long>(static_cast<long long>(inSocket) + FProxy->stage->Waiting(), INT_MAX));
}

int TSimpleTCPClient::TunnelSend(const void* Buf, int Count) {
    if (FProxy && FProxy->stage && FState == ConnectionState::Tunnelling) {
        // As during a TLS handshake: the tunnel does not stand yet.
        WSASetLastError(WSAENOTCONN);
        return SOCKET_ERROR;
    }
    return TCustomSocket1::SendToSocket(Buf, Count);
}

std::unique_ptr<ByteTransport> TSimpleTCPClient::TakeTunnel() {
    if (!FProxy || !FProxy->stage) {
        return nullptr;
    }
    std::unique_ptr<ByteTransport> stage = std::move(FProxy->stage);
    FProxy->CloseStage();
    return stage;
}

void TSimpleTCPClient::CloseTunnel() {
    if (FProxy) {
        FProxy->CloseStage();
    }
}

void TSimpleTCPClient::RaiseProxyError(int ErrorCode) {
    if (!FProxy || !FProxy->stage || IsDestroying()) {
        return;
    }
    std::string reason;
    if (FProxy->stage->Current() == ProxyStage::Step::Failed) {
        reason = FProxy->stage->Reason();
    } else if (FState == ConnectionState::Tunnelling) {
        // The deadline, or an error of the socket's, ended it.
        reason = HandshakeCutShort(ErrorCode);
    } else {
        return;  // the tunnel stood: the failure is the connection's
    }
    // Told once: the rest of the failure handling closes the stage.
    FProxy->CloseStage();
    FProxy->lastError = reason;
    Trace([&] { return trace::ProxyFailed(reason); });
    Raise(OnProxyError, this, reason);
}

}  // namespace kestrune
