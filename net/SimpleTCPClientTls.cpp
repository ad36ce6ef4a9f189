// SPDX-License-Identifier: MIT
// The client's TLS: its properties, the handshake that comes between the TCP
// connection and OnConnected, and the socket notifications of a TLS
// connection, which move encrypted bytes between the socket and the channel
// before the read procedure and the sending side see the plain ones.

#include <kestrune/net/SimpleTCPClient.h>

#include <utility>

#include <kestrune/messages/WinUser.h>

#include "net/ClientTls.h"
#include "net/EndpointList.h"

namespace kestrune {

namespace {

// A notification's error field above this base carries an error.
constexpr int kSocketErrorBase = 10000;

using TextSetting = std::string tls::TlsSettings::*;

std::string SettingText(const std::unique_ptr<ClientTls>& tls, TextSetting setting) {
    return tls ? tls->settings.*setting : std::string();
}

// A client that only ever writes the defaults makes no TLS state.
void StoreSetting(std::unique_ptr<ClientTls>& tls, TextSetting setting, std::string value) {
    if (value == SettingText(tls, setting)) {
        return;
    }
    if (!tls) {
        tls = std::make_unique<ClientTls>();
    }
    tls->settings.*setting = std::move(value);
}

}  // namespace

ClientTls& TSimpleTCPClient::Tls() {
    if (!FTls) {
        FTls = std::make_unique<ClientTls>();
    }
    return *FTls;
}

bool TSimpleTCPClient::TLS() const {
    return FTls && FTls->enabled;
}

void TSimpleTCPClient::SetTLS(bool Value) {
    if (Value != TLS()) {
        Tls().enabled = Value;
    }
}

std::string TSimpleTCPClient::TLSServerName() const {
    return FTls ? FTls->serverName : std::string();
}

void TSimpleTCPClient::SetTLSServerName(std::string Value) {
    if (Value != TLSServerName()) {
        Tls().serverName = std::move(Value);
    }
}

bool TSimpleTCPClient::TLSVerifyPeer() const {
    return !FTls || FTls->settings.verifyPeer;
}

void TSimpleTCPClient::SetTLSVerifyPeer(bool Value) {
    if (Value != TLSVerifyPeer()) {
        Tls().settings.verifyPeer = Value;
    }
}

std::string TSimpleTCPClient::TLSCAFile() const {
    return SettingText(FTls, &tls::TlsSettings::caFile);
}

void TSimpleTCPClient::SetTLSCAFile(std::string Value) {
    StoreSetting(FTls, &tls::TlsSettings::caFile, std::move(Value));
}

std::string TSimpleTCPClient::TLSCAPath() const {
    return SettingText(FTls, &tls::TlsSettings::caPath);
}

void TSimpleTCPClient::SetTLSCAPath(std::string Value) {
    StoreSetting(FTls, &tls::TlsSettings::caPath, std::move(Value));
}

std::string TSimpleTCPClient::TLSCertFile() const {
    return SettingText(FTls, &tls::TlsSettings::certFile);
}

void TSimpleTCPClient::SetTLSCertFile(std::string Value) {
    StoreSetting(FTls, &tls::TlsSettings::certFile, std::move(Value));
}

std::string TSimpleTCPClient::TLSKeyFile() const {
    return SettingText(FTls, &tls::TlsSettings::keyFile);
}

void TSimpleTCPClient::SetTLSKeyFile(std::string Value) {
    StoreSetting(FTls, &tls::TlsSettings::keyFile, std::move(Value));
}

std::string TSimpleTCPClient::TLSALPN() const {
    return SettingText(FTls, &tls::TlsSettings::alpn);
}

void TSimpleTCPClient::SetTLSALPN(std::string Value) {
    StoreSetting(FTls, &tls::TlsSettings::alpn, std::move(Value));
}

std::string TSimpleTCPClient::TLSPinnedKeys() const {
    return SettingText(FTls, &tls::TlsSettings::pinnedKeys);
}

void TSimpleTCPClient::SetTLSPinnedKeys(std::string Value) {
    StoreSetting(FTls, &tls::TlsSettings::pinnedKeys, std::move(Value));
}

void TSimpleTCPClient::SetTLSKeyPassword(std::string Value) {
    if (Value.empty() && !FTls) {
        return;
    }
    // Takes the text and overwrites Value's buffer; the old password's too.
    Tls().settings.keyPassword.Take(Value);
}

std::string TSimpleTCPClient::TLSGroups() const {
    return SettingText(FTls, &tls::TlsSettings::groups);
}

void TSimpleTCPClient::SetTLSGroups(std::string Value) {
    StoreSetting(FTls, &tls::TlsSettings::groups, std::move(Value));
}

TTLSVersion TSimpleTCPClient::TLSMinVersion() const {
    return FTls && FTls->settings.minVersion == tls::TlsVersion::Tls1_3 ? tlsv1_3 : tlsv1_2;
}

void TSimpleTCPClient::SetTLSMinVersion(TTLSVersion Value) {
    if (Value != TLSMinVersion()) {
        Tls().settings.minVersion = Value == tlsv1_3 ? tls::TlsVersion::Tls1_3 : tls::TlsVersion::Tls1_2;
    }
}

std::string TSimpleTCPClient::TLSKeyLogFile() const {
    return SettingText(FTls, &tls::TlsSettings::keyLogFile);
}

void TSimpleTCPClient::SetTLSKeyLogFile(std::string Value) {
    StoreSetting(FTls, &tls::TlsSettings::keyLogFile, std::move(Value));
}

std::string TSimpleTCPClient::TLSALPNSelected() const {
    return FState == ConnectionState::Established && TlsActive() ? FTls->channel->AlpnSelected() : std::string();
}

bool TSimpleTCPClient::TLSSessionResumed() const {
    return TlsActive() && FTls->channel->Resumed();
}

std::string TSimpleTCPClient::TLSProtocol() const {
    return FState == ConnectionState::Established && TlsActive() ? FTls->channel->Protocol() : std::string();
}

bool TSimpleTCPClient::TlsActive() const {
    return FTls && FTls->channel;
}

void TSimpleTCPClient::StartTlsHandshake() {
    SetState(ConnectionState::Handshaking);
    ClientTls& tls = *FTls;
    tls.Open(FSocket, CurrentEndpoint().host, TakeTunnel());
    if (!tls.channel || tls.channel->State() == tls::TlsState::Failed) {
        DoError(static_cast<int>(FSocket), WSAECONNABORTED);
        return;
    }
    TlsHandshakeNotification(FD_WRITE);  // sends the first flight
}

bool TSimpleTCPClient::HandleTlsNotification(TMessage& Message) {
    // Notifications of other sockets, and errors, take the usual way: the
    // first are dropped, the second reach DoError.
    if (Message.WParam != FSocket) {
        return Message.Msg == CM_PLAINBYTESMESSAGE;
    }
    if (Message.Msg == CM_PLAINBYTESMESSAGE) {
        TlsReadNotification(0);
        return true;
    }
    const long event = WSAGetSelectEvent(Message.LParam);
    if (WSAGetSelectError(Message.LParam) > kSocketErrorBase) {
        return event == FD_CLOSE && TlsResetNotification(WSAGetSelectError(Message.LParam));
    }
    if (event == FD_CONNECT) {
        return false;
    }
    if (FState == ConnectionState::Handshaking) {
        TlsHandshakeNotification(event);
        return true;
    }
    switch (event) {
    case FD_READ:
    case FD_CLOSE:
        TlsReadNotification(event);
        return true;
    case FD_WRITE:
        TlsWriteNotification();
        return true;
    default:
        return false;
    }
}

// A server that refuses a client after the handshake (a client certificate
// it wanted, say) sends its alert and closes, and the close may come as a
// reset. The alert, when it was received before the reset, says why; during
// the handshake the reset is reported as it is.
bool TSimpleTCPClient::TlsResetNotification(int error) {
    if (FState == ConnectionState::Handshaking) {
        return false;
    }
    TlsChannel& channel = *FTls->channel;
    channel.Step(FD_CLOSE, error);
    DoError(static_cast<int>(FSocket), channel.Error());
    return true;
}

void TSimpleTCPClient::TlsHandshakeNotification(long event) {
    TlsChannel& channel = *FTls->channel;
    if (channel.Step(event) == TlsChannel::Want::Failed) {
        DoError(static_cast<int>(FSocket), channel.Error());
        return;
    }
    WantTlsFlush();
    if (channel.Handshaking()) {
        return;
    }
    const Lifetime::Watch self = WatchLifetime();
    ConnectionEstablished();
    if (self.Ended() || !TlsActive()) {
        return;
    }
    // Bytes that came with the handshake's last flight, or the peer's close,
    // are the read procedure's next.
    switch (FTls->channel->Wants()) {
    case TlsChannel::Want::PlainReady:
    case TlsChannel::Want::ClosedInOrder:
    case TlsChannel::Want::Failed:
        PostTlsRead();
        break;
    case TlsChannel::Want::ReadMore:
        // An idle connection keeps no receive chunk from its handshake.
        FTls->channel->Rest();
        break;
    case TlsChannel::Want::WriteOut:
        break;
    }
}

// `event` is FD_READ, FD_CLOSE, or 0 for the client's own message.
void TSimpleTCPClient::TlsReadNotification(long event) {
    FTls->readPosted = false;
    if (FTls->channel->Step(event) == TlsChannel::Want::Failed) {
        DoError(static_cast<int>(FSocket), FTls->channel->Error());
        return;
    }
    const Lifetime::Watch self = WatchLifetime();
    const SOCKET socket = FSocket;
    // The read procedure, on the plain bytes.
    ReadReceivedBytes();
    if (self.Ended() || FSocket != socket || !TlsActive()) {
        return;
    }
    AfterTlsRead();
}

void TSimpleTCPClient::AfterTlsRead() {
    TlsChannel& channel = *FTls->channel;
    TlsChannel::Want want = channel.Continue();
    // Plain bytes that a receive left behind wait for the round it posted.
    // Once the stream has ended, those that no receive wants go with the
    // connection, as a plain connection's do.
    if (want == TlsChannel::Want::PlainReady && !FTls->readPosted && channel.InputEnded()) {
        channel.DiscardUnread();
        want = channel.Wants();
    }
    if (want != TlsChannel::Want::Failed) {
        WantTlsFlush();
    }
    switch (want) {
    case TlsChannel::Want::Failed:
        DoError(static_cast<int>(FSocket), channel.Error());
        return;
    case TlsChannel::Want::ClosedInOrder:
        // An orderly end: the close as the peer's close of a plain connection.
        DoPeerClosed(static_cast<int>(FSocket));
        return;
    case TlsChannel::Want::ReadMore:
        channel.Rest();
        return;
    case TlsChannel::Want::PlainReady:
    case TlsChannel::Want::WriteOut:
        return;  // the next round, or the socket's write notification, goes on
    }
}

void TSimpleTCPClient::TlsWriteNotification() {
    TlsChannel& channel = *FTls->channel;
    switch (channel.Step(FD_WRITE)) {
    case TlsChannel::Want::Failed:
        DoError(static_cast<int>(FSocket), channel.Error());
        return;
    case TlsChannel::Want::WriteOut:
        return;  // the next write notification goes on
    case TlsChannel::Want::ReadMore:
    case TlsChannel::Want::PlainReady:
    case TlsChannel::Want::ClosedInOrder:
        break;
    }
    // A shutdown of the sending side waits for the encrypted bytes before it.
    const Lifetime::Watch self = WatchLifetime();
    EndSendingOnceSent();
    if (self.Ended() || !TlsActive()) {
        return;
    }
    // Room for the client's own bytes, if it waits for some.
    DoSendBufferFree();
}

// Every receive and send of the application passes here, so that the plain
// bytes are counted in one place for each direction.
int TSimpleTCPClient::ReceiveFromSocket(void* Buf, int Count) {
    const int received = TlsActive() ? ReceiveDecrypted(Buf, Count) : TunnelReceive(Buf, Count);
    if (received > 0) {
        FCounters.bytesReceived += static_cast<std::uint64_t>(received);
    }
    return received;
}

int TSimpleTCPClient::SendToSocket(const void* Buf, int Count) {
    const int sent = TlsActive() ? SendForEncryption(Buf, Count) : TunnelSend(Buf, Count);
    if (sent > 0) {
        FCounters.bytesSent += static_cast<std::uint64_t>(sent);
    }
    return sent;
}

int TSimpleTCPClient::ReceiveDecrypted(void* Buf, int Count) {
    TlsChannel& channel = *FTls->channel;
    const int received = channel.Receive(Buf, Count);
    // As a socket does after a receive that leaves bytes behind, another read
    // notification follows, once until the next round.
    if (received > 0 && channel.Count() > 0) {
        PostTlsRead();
    }
    return received;
}

int TSimpleTCPClient::SendForEncryption(const void* Buf, int Count) {
    const int sent = FTls->channel->Send(Buf, Count);
    WantTlsFlush();
    return sent;
}

int TSimpleTCPClient::BytesWaiting() {
    if (!TlsActive()) {
        return TunnelBytesWaiting();
    }
    return FTls->channel->Count();
}

void TSimpleTCPClient::PostTlsRead() {
    if (std::exchange(FTls->readPosted, true)) {
        return;
    }
    PostMessageA(MessageWindow(), CM_PLAINBYTESMESSAGE, FSocket, 0);
}

// Write notifications are registered once encrypted bytes wait for room
// (registering makes the socket layer post one as soon as there is), and are
// not withdrawn when the bytes have left: the socket layer posts one only
// after a send that it could not take whole, so they cost nothing while the
// channel keeps up.
void TSimpleTCPClient::WantTlsFlush() {
    if (FTls->channel->HasUnsent()) {
        WSAAsyncSelect(FSocket, MessageWindow(), CM_SOCKETMESSAGE, NotificationMask());
    }
}

void TSimpleTCPClient::CloseTlsSending() {
    FTls->channel->Close();
    WantTlsFlush();
}

void TSimpleTCPClient::CloseTls() {
    if (!TlsActive()) {
        return;
    }
    TlsChannel& channel = *FTls->channel;
    if (!channel.Handshaking() && channel.State() != tls::TlsState::Failed) {
        channel.Close();
    }
    FTls->CloseChannel();
}

void TSimpleTCPClient::RaiseTlsError() {
    if (!FTls || IsDestroying()) {
        return;
    }
    const std::string reason = FTls->TakeFailureReason();
    if (!reason.empty()) {
        Raise(OnTLSError, this, reason);
    }
}

}  // namespace kestrune
