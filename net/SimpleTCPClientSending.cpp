// SPDX-License-Identifier: MIT
// The client's sending side: SendBuf, the send queue, and the write
// notifications that the client asks for only while it waits for room.

#include <algorithm>

#include <kestrune/net/SimpleTCPClient.h>

#include "net/ClientTls.h"

namespace kestrune {

void TSimpleTCPClient::SetSendQueueLimit(std::int32_t Value) {
    FSendQueueLimit = std::max(Value, 0);
}

int TSimpleTCPClient::SendBuf(const void* Buf, int Count) {
    // Bytes still queued when the limit was lowered to 0 go out first.
    if (FSendQueueLimit > 0 || !FSendQueue.Empty()) {
        return SendThroughQueue(Buf, Count);
    }
    const int sent = SendBufTo(*this, Buf, Count);
    // A failure has run the error handling, which may have freed the client.
    if (sent >= 0 && sent < Count && FSocket != INVALID_SOCKET && OnSendBufferFree) {
        FSendShortfall = true;
        WaitForSendRoom();
    }
    return sent;
}

int TSimpleTCPClient::SendThroughQueue(const void* Buf, int Count) {
    if (FSocket == INVALID_SOCKET || Count <= 0) {
        return SendBufTo(*this, Buf, Count);
    }
    const auto limit = static_cast<std::size_t>(FSendQueueLimit);
    // Bytes that come while others wait go behind them, whatever room the
    // socket may have meanwhile.
    // Bytes that the socket did not take, queued or not, are announced with
    // OnSendBufferFree once the queue has drained into the socket.
    if (!FSendQueue.Empty()) {
        FSendShortfall = true;
        return static_cast<int>(FSendQueue.Append(Buf, static_cast<std::size_t>(Count), limit));
    }
    const int sent = SendBufTo(*this, Buf, Count);
    if (sent < 0 || sent == Count) {
        return sent;
    }
    const auto rest = static_cast<std::size_t>(Count - sent);
    const auto kept = static_cast<int>(FSendQueue.Append(static_cast<const char*>(Buf) + sent, rest, limit));
    FSendShortfall = true;
    WaitForSendRoom();
    return sent + kept;
}

void TSimpleTCPClient::ShutdownSending() {
    if (FState != ConnectionState::Established || FSendingEnds) {
        return;
    }
    FSendingEnds = true;
    EndSendingOnceSent();
}

// Called again whenever queued bytes have left: the end goes after them.
void TSimpleTCPClient::EndSendingOnceSent() {
    if (!FSendingEnds || FSendingEnded || !FSendQueue.Empty()) {
        return;
    }
    if (TlsActive()) {
        CloseTlsSending();
        if (FTls->channel->HasUnsent()) {
            return;
        }
    }
    FSendingEnded = true;
    if (shutdown(FSocket, SD_SEND) != 0) {
        DoError(static_cast<int>(FSocket), WSAGetLastError());
    }
}

void TSimpleTCPClient::DoSendBufferFree() {
    // Only the waits that this client began: a write notification still
    // queued from an earlier one finds nothing to do.
    if (!FWaitingForSendRoom) {
        return;
    }
    if (!FSendQueue.Empty()) {
        const Lifetime::Watch self = WatchLifetime();
        const bool sent =
            FSendQueue.Drain([this](const char* bytes, int count) { return SendBufTo(*this, bytes, count); });
        // A failure has closed the connection (and emptied the queue).
        if (!sent || self.Ended() || !FSendQueue.Empty()) {
            return;
        }
        EndSendingOnceSent();
        if (self.Ended() || FSocket == INVALID_SOCKET) {
            return;
        }
    }
    StopWaitingForSendRoom();
    if (FSendShortfall) {
        FSendShortfall = false;
        Raise(OnSendBufferFree, this);
    }
}

long TSimpleTCPClient::NotificationMask() const {
    const bool tlsFlushes = TlsActive() && FTls->channel->HasUnsent();
    return FD_READ | FD_CONNECT | FD_CLOSE | (FWaitingForSendRoom || tlsFlushes ? FD_WRITE : 0);
}

// Registering anew for write notifications makes the socket layer post one as
// soon as the socket can take more; until then the client is not told of
// every send that the socket completes.
void TSimpleTCPClient::WaitForSendRoom() {
    if (FWaitingForSendRoom) {
        return;
    }
    FWaitingForSendRoom = true;
    if (WSAAsyncSelect(FSocket, MessageWindow(), CM_SOCKETMESSAGE, NotificationMask()) != 0) {
        DoError(static_cast<int>(FSocket), WSAGetLastError());
    }
}

void TSimpleTCPClient::StopWaitingForSendRoom() {
    FWaitingForSendRoom = false;
    // A failure here costs at most one write notification, which the client
    // then ignores; the connection itself is fine.
    WSAAsyncSelect(FSocket, MessageWindow(), CM_SOCKETMESSAGE, NotificationMask());
}

void TSimpleTCPClient::ForgetUnsentBytes() {
    FSendingEnds = false;
    FSendingEnded = false;
    FSendQueue.Clear();
    FWaitingForSendRoom = false;
    FSendShortfall = false;
}

}  // namespace kestrune
