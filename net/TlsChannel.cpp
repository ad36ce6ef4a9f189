// SPDX-License-Identifier: MIT
#include "net/TlsChannel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <utility>

namespace kestrune {

namespace {

// Encrypted bytes that may wait undecrypted before the channel stops taking
// more from the socket: what one read notification collects at most, so that
// a fast peer is held back by TCP rather than by this process's memory.
constexpr std::size_t kEncryptedHeld = 256 * 1024;
// What one receive from the socket asks for: four full TLS records.
constexpr std::size_t kReceiveChunk = 64 * 1024;
// Plain bytes that one Send encrypts at most.
constexpr int kPlainPerSend = 256 * 1024;

int Failure(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

}  // namespace

TlsChannel::TlsChannel(tls::TlsContext& context, std::string_view serverName, std::unique_ptr<ByteTransport> below)
    : session_(context, serverName), below_(std::move(below)) {}

int TlsChannel::Waiting() const {
    return static_cast<int>(std::min<std::size_t>(session_.PlainWaiting(), INT_MAX));
}

bool TlsChannel::Ended() const {
    return session_.State() == tls::TlsState::PeerClosed || session_.State() == tls::TlsState::Failed;
}

TlsChannel::Want TlsChannel::Step(long event, int error) {
    error_ = 0;
    if (error != 0) {
        // A reset: the socket has dropped what it held, but the bytes the
        // channel took before it may hold the peer's alert, which says why.
        DecryptReceived();
        error_ = session_.State() == tls::TlsState::Failed ? 0 : error;
        return Want::Failed;
    }
    switch (event) {
    case FD_READ:
        error_ = Pump(Reach::UpToTheCap);
        break;
    case FD_CLOSE:
        error_ = Pump(Reach::ToTheEnd);
        // A handshake that the peer's close has not failed is cut short all
        // the same: no more of it can come.
        if (error_ == 0 && Handshaking()) {
            error_ = WSAECONNABORTED;
        }
        break;
    case FD_WRITE:
        error_ = Flush();
        if (error_ == 0 && HasUnsent()) {
            return Want::WriteOut;
        }
        break;
    default:
        break;
    }
    return Wants();
}

TlsChannel::Want TlsChannel::Continue() {
    if (leftInSocket_ && session_.EncryptedWaiting() < kEncryptedHeld) {
        error_ = Pump(Reach::UpToTheCap);
        return Wants();
    }
    DecryptReceived();
    // Handshake messages, alerts and answers to the peer's key updates.
    error_ = HasUnsent() ? Flush() : 0;
    return Wants();
}

TlsChannel::Want TlsChannel::Wants() const {
    if (error_ != 0) {
        return Want::Failed;
    }
    // Plain bytes received before a failure or the end are read first.
    if (Waiting() > 0) {
        return Want::PlainReady;
    }
    switch (session_.State()) {
    case tls::TlsState::Failed:
        return Want::Failed;
    case tls::TlsState::PeerClosed:
        return Want::ClosedInOrder;
    case tls::TlsState::Handshaking:
    case tls::TlsState::Established:
        break;
    }
    return HasUnsent() ? Want::WriteOut : Want::ReadMore;
}

int TlsChannel::Count() {
    DecryptReceived();
    return Waiting();
}

int TlsChannel::Pump(Reach reach) {
    // The first receive comes whatever waits already: it is what lets the
    // socket report the bytes that it still holds afterwards.
    bool first = true;
    leftInSocket_ = false;
    while (!Ended() && !session_.ReceivedEndOfStream() &&
           (first || reach == Reach::ToTheEnd || session_.EncryptedWaiting() < kEncryptedHeld)) {
        first = false;
        const std::span<std::uint8_t> room = session_.ReceiveSpace(kReceiveChunk);
        const int received = below_->Receive(room.data(), static_cast<int>(room.size()));
        if (received < 0) {
            const int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                return error;
            }
            break;
        }
        recordsMayWait_ = true;
        if (received == 0) {
            session_.ReceivedEnd();
            break;
        }
        session_.Received(static_cast<std::size_t>(received));
        // A short receive emptied the socket; a new notification comes with
        // the next bytes.
        if (static_cast<std::size_t>(received) < room.size()) {
            break;
        }
        leftInSocket_ = true;
    }
    DecryptReceived();
    // Handshake messages, alerts and answers to the peer's key updates.
    return HasUnsent() ? Flush() : 0;
}

void TlsChannel::DecryptReceived() {
    if (recordsMayWait_ && session_.State() == tls::TlsState::Established && session_.PlainWaiting() == 0) {
        // A record received in part waits for the rest of its bytes.
        recordsMayWait_ = session_.DecryptNextRecord();
    }
}

int TlsChannel::Receive(void* buffer, int count) {
    if (Waiting() == 0 && !Ended()) {
        // As recv does, a receive asks the socket itself.
        if (const int error = Pump(Reach::UpToTheCap); error != 0) {
            return Failure(error);
        }
    }
    const std::size_t taken = session_.Read({static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count)});
    if (taken > 0) {
        recordsMayWait_ = true;  // the next record may follow in the bytes received
        return static_cast<int>(taken);
    }
    switch (session_.State()) {
    case tls::TlsState::PeerClosed:
        return 0;
    case tls::TlsState::Failed:
        return Failure(WSAECONNABORTED);
    default:
        return Failure(WSAEWOULDBLOCK);
    }
}

int TlsChannel::Send(const void* buffer, int count) {
    switch (session_.State()) {
    case tls::TlsState::Handshaking:
        return Failure(WSAENOTCONN);
    case tls::TlsState::Failed:
        return Failure(WSAECONNABORTED);
    default:
        break;
    }
    // Bytes that the socket has not taken yet go first, and while they wait
    // no more are taken: the socket's own buffer bounds what is queued here.
    if (HasUnsent()) {
        if (const int error = Flush(); error != 0) {
            return Failure(error);
        }
        if (HasUnsent()) {
            return Failure(WSAEWOULDBLOCK);
        }
    }
    if (session_.CloseSent()) {
        return Failure(WSAESHUTDOWN);
    }
    const int taken = std::min(count, kPlainPerSend);
    if (!session_.Write({static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(taken)})) {
        return Failure(WSAECONNABORTED);
    }
    if (const int error = Flush(); error != 0) {
        return Failure(error);
    }
    return taken;
}

int TlsChannel::Flush() {
    // Sends until the socket takes no more, so that the socket layer reports
    // the room that comes next with a write notification.
    while (HasUnsent()) {
        const std::span<const std::uint8_t> unsent = session_.Outgoing();
        const int length = static_cast<int>(std::min<std::size_t>(unsent.size(), INT_MAX));
        const int sent = below_->Send(unsent.data(), length);
        if (sent < 0) {
            const int error = WSAGetLastError();
            return error == WSAEWOULDBLOCK ? 0 : error;
        }
        session_.Sent(static_cast<std::size_t>(sent));
    }
    return 0;
}

void TlsChannel::Close() {
    session_.Close();
    Flush();
}

void TlsChannel::DiscardUnread() {
    std::uint8_t scratch[16 * 1024];
    while (session_.Read(scratch) > 0) {
    }
    recordsMayWait_ = true;
    DecryptReceived();
}

void TlsChannel::Rest() {
    session_.ReleaseIdleBuffers();
}

}  // namespace kestrune
