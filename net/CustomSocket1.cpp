// SPDX-License-Identifier: MIT
#include <kestrune/net/CustomSocket1.h>

#include <algorithm>
#include <utility>

#include <kestrune/application/Application.h>
#include <kestrune/net/SocketErrorText.h>
#include "platform/components/ClassBuilder.h"
#include "platform/components/Exceptions.h"

namespace kestrune {

namespace {

// Windows Sockets is started once for the whole program, before any component
// can exist, and cleaned up once when the program ends. Living in the same
// file as the socket components' constructor, it is linked into every program
// that can create one. Its result is not examined: a failed start makes every
// later socket call fail with 10093, which reaches the components' error
// handling like any other error.
class SocketLayerSession {
public:
    SocketLayerSession() { WSAStartup(0x0101, &data_); }
    ~SocketLayerSession() { WSACleanup(); }
    SocketLayerSession(const SocketLayerSession&) = delete;
    SocketLayerSession& operator=(const SocketLayerSession&) = delete;

private:
    WSAData data_;
};

const SocketLayerSession socketLayerSession;

// Windows Sockets numbers its error codes from 10001 up (WSABASEERR + 1): a
// notification's error field at or below this base carries no error.
constexpr int kSocketErrorBase = 10000;

}  // namespace

TCustomSocket1::TCustomSocket1(TComponent* owner) : Published(owner) {}

void TCustomSocket1::Destroy() {
    // Through the virtual accessor, so that a descendant closes its connection
    // its own way while the hidden window still exists.
    SetConnected(false);
    TKestruneTimerComponent::Destroy();
}

void TCustomSocket1::Loaded() {
    TKestruneTimerComponent::Loaded();
    // Connected read as True from a form takes effect only now, once Host and
    // Port have been read as well, whatever the order they were stored in.
    if (FSocketActive && !IsDesigning()) {
        DoConnect();
    }
}

void TCustomSocket1::SetConnected(bool Value) {
    if (Value == FSocketActive) {
        return;
    }
    FSocketActive = Value;
    if (IsDesigning() || IsLoading()) {
        return;
    }
    if (Value) {
        DoConnect();
    } else {
        DoDisconnect();
    }
}

template <class Store>
void TCustomSocket1::ChangeAddress(Store store, const char* refusal) {
    if (IsDesigning() || IsLoading() || !FSocketActive) {
        store();
        return;
    }
    if (!FAllowChangeHostAndPortOnConnection) {
        throw Exception(refusal);
    }
    const Lifetime::Watch self = WatchLifetime();
    SetConnected(false);
    if (self.Ended()) {
        return;
    }
    store();
    SetConnected(true);
}

void TCustomSocket1::SetHost(std::string Value) {
    if (Value == FHost) {
        return;
    }
    ChangeAddress([&] { FHost = std::move(Value); }, "Cannot change Host while active");
}

void TCustomSocket1::SetPort(std::uint16_t Value) {
    if (Value == FPort) {
        return;
    }
    ChangeAddress([&] { FPort = Value; }, "Cannot change Port while active");
}

void TCustomSocket1::DoError(int Socket, int ErrorCode) {
    // Destruction reports nothing, so that it can never throw.
    if (IsDestroying()) {
        return;
    }
    const std::string text = SocketErrorText(ErrorCode);
    if (OnError) {
        OnError(this, Socket, ErrorCode, text);
    } else {
        throw Exception(text);
    }
}

void TCustomSocket1::DoDisconnect() {
    // Ends every waiting receive in progress, nested ones included.
    for (WaitSlot* wait = FWait; wait != nullptr; wait = wait->outer) {
        wait->buffer = nullptr;
    }
    if (FSocket == INVALID_SOCKET) {
        return;
    }
    // Notifications stop before the socket goes; those already queued stay
    // queued and are handled later like any other.
    WSAAsyncSelect(FSocket, MessageWindow(), CM_SOCKETMESSAGE, 0);
    shutdown(FSocket, SD_BOTH);
    // Linger on with a time of 0: the close resets the connection and drops
    // unsent bytes instead of closing gracefully.
    const linger_ reset{1, 0};
    setsockopt(FSocket, SOL_SOCKET_, SO_LINGER_, &reset, static_cast<int>(sizeof reset));
    if (closesocket(FSocket) != 0) {
        DoError(static_cast<int>(FSocket), WSAGetLastError());
        return;
    }
    FSocket = INVALID_SOCKET;
}

int TCustomSocket1::SendBufTo(TCustomSocket1& Target, const void* Buf, int Count) {
    const SOCKET targetSocket = Target.FSocket;
    if (targetSocket == INVALID_SOCKET || Count == 0) {
        return 0;
    }
    const int sent = Target.SendToSocket(Buf, Count);
    if (sent >= 0) {
        return sent;
    }
    const int error = WSAGetLastError();
    // A full send buffer is no failure of the connection: nothing was taken,
    // and the caller may send again later.
    if (error == WSAEWOULDBLOCK) {
        return 0;
    }
    Target.DoError(static_cast<int>(targetSocket), error);
    return -1;
}

void TCustomSocket1::MessageWindowProc(TMessage& Message) {
    TKestruneTimerComponent::MessageWindowProc(Message);
    if (Message.Msg != CM_SOCKETMESSAGE) {
        return;
    }
    // An error raised while handling a notification (DoError without an
    // OnError handler) is the application's to report, never the loop's.
    const Lifetime::Watch self = WatchLifetime();
    try {
        WMSocket(Message);
    } catch (...) {
        Application().HandleException(self.Ended() ? nullptr : this);
    }
}

bool TCustomSocket1::IsCurrentSocket(SOCKET Socket) const {
    if (Socket == INVALID_SOCKET) {
        return false;
    }
    if (Socket == FSocket) {
        return true;
    }
    return FPeerSockets && std::any_of(FPeerSockets->begin(), FPeerSockets->end(), [Socket](const auto* peer) {
               return peer != nullptr && peer->FSocket == Socket;
           });
}

void TCustomSocket1::WMSocket(TMessage& Message) {
    // A notification still queued for a socket closed meanwhile belongs to no
    // connection of this component any more: taken for the current one, it
    // would report a new attempt connected that is not, end a healthy new
    // connection, or reopen a connection that the application has just given
    // up. It is dropped.
    const SOCKET notified = Message.WParam;
    if (!IsCurrentSocket(notified)) {
        return;
    }
    const int error = WSAGetSelectError(Message.LParam);
    if (error > kSocketErrorBase) {
        DoError(static_cast<int>(notified), error);
        return;
    }
    switch (WSAGetSelectEvent(Message.LParam)) {
    case FD_READ:
        ReadWaitingBytes(notified);
        break;
    case FD_ACCEPT:
    case FD_CONNECT:
        DoConnected();
        break;
    case FD_CLOSE:
        DoPeerClosed(static_cast<int>(notified));
        break;
    case FD_WRITE:
        DoSendBufferFree();
        break;
    default:
        break;
    }
}

void TCustomSocket1::DoSendBufferFree() {}

int TCustomSocket1::SendToSocket(const void* Buf, int Count) {
    return send(FSocket, Buf, Count, 0);
}

ClassInfo TCustomSocket1::Describe(DescribeKey) {
    return Publish("TCustomSocket1").Build();
}

}  // namespace kestrune
