// SPDX-License-Identifier: MIT
// Receiving on a socket component (the receive operations that
// CustomSocket1.h declares): the read procedure run for each read
// notification, and the receive operations it and the application use.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>
#include <vector>

#include <kestrune/application/Application.h>
#include <kestrune/net/CustomSocket1.h>

namespace kestrune {

namespace {

// What one read notification collects for OnRead at most. Bytes beyond it stay
// in the socket, whose layer posts a new read notification for them at once:
// nothing is lost, the thread gets back to its other messages between chunks
// however fast the peer sends, and memory stays bounded by this figure rather
// than by how far the peer is ahead.
constexpr int kMaxCollectedPerNotification = 256 * 1024;

// Lends the component's reusable read stream, or a fresh one when it is lent
// already; the lent stream is emptied again when the notification ends, unless
// the component (and the stream with it) is gone by then.
class ReadStreamLease {
public:
    ReadStreamLease(TMemoryStream& shared, bool& inUse, Lifetime::Watch owner)
        : inUse_(inUse), owner_(std::move(owner)) {
        if (inUse_) {
            stream_ = &own_;
        } else {
            inUse_ = true;
            lent_ = true;
            stream_ = &shared;
        }
    }
    ~ReadStreamLease() {
        if (!lent_ || owner_.Ended()) {
            return;
        }
        stream_->SetSize(0);
        inUse_ = false;
    }
    ReadStreamLease(const ReadStreamLease&) = delete;
    ReadStreamLease& operator=(const ReadStreamLease&) = delete;
    TMemoryStream& Stream() { return *stream_; }

private:
    bool& inUse_;
    Lifetime::Watch owner_;
    bool lent_ = false;
    TMemoryStream own_;
    TMemoryStream* stream_ = nullptr;
};

template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F action_;
};

}  // namespace

int TCustomSocket1::BytesWaiting() {
    std::uint32_t waiting = 0;
    if (ioctlsocket(FSocket, FIONREAD_, &waiting) != 0) {
        return -1;
    }
    return static_cast<int>(std::min<std::uint32_t>(waiting, INT_MAX));
}

int TCustomSocket1::ReceiveFromSocket(void* Buf, int Count) {
    return recv(FSocket, Buf, Count, 0);
}

void TCustomSocket1::ReadReceivedBytes() {
    if (FSocket == INVALID_SOCKET) {
        return;
    }
    const Lifetime::Watch self = WatchLifetime();
    try {
        ReadWaitingBytes(FSocket);
    } catch (...) {
        Application().HandleException(self.Ended() ? nullptr : this);
    }
}

TCustomSocket1& TCustomSocket1::TargetFor(SOCKET Socket) {
    if (FPeerSockets) {
        for (TCustomSocket1* peer : *FPeerSockets) {
            if (peer != nullptr && peer->FSocket == Socket) {
                return *peer;
            }
        }
    }
    return *this;
}

void TCustomSocket1::ReadWaitingBytes(SOCKET Socket) {
    // Asks how many bytes wait; a failure is reported and ends the procedure.
    TCustomSocket1& target = TargetFor(Socket);
    int waiting = 0;
    const auto countWaiting = [&] {
        waiting = target.BytesWaiting();
        if (waiting >= 0) {
            return true;
        }
        DoError(static_cast<int>(Socket), WSAGetLastError());
        return false;
    };

    const Lifetime::Watch self = WatchLifetime();
    if (!countWaiting() || waiting == 0) {
        return;
    }

    // Hooks, handlers and failing receives may close the socket midway (an
    // error, a close by the peer, a handler writing Connected), or free the
    // component. Asking a closed socket again could only fail with 10038 and
    // report a second error for a connection that is already gone, or close
    // the new attempt that the first one started, so the procedure ends there
    // instead.
    const bool currentSocket = target.FSocket == Socket;
    const auto mustStop = [&] {
        return self.Ended() || (currentSocket && target.FSocket != Socket);
    };

    if (WaitSlot* wait = FWait; wait != nullptr && wait->buffer != nullptr) {
        // The slot belongs to a frame further down the stack, which outlives
        // this call whatever the receive runs.
        const int received = ReceiveBufFrom(target, wait->buffer + wait->done, wait->size - wait->done, false);
        if (received > 0) {
            wait->done += received;
            if (wait->done >= wait->size) {
                wait->buffer = nullptr;
            }
        }
        if (mustStop()) {
            return;
        }
    }
    if (!countWaiting() || waiting == 0) {
        return;
    }

    if (!FReadStream) {
        FReadStream = std::make_unique<TMemoryStream>();
    }
    ReadStreamLease lease(*FReadStream, FReadStreamInUse, self);
    TMemoryStream& stream = lease.Stream();
    bool handled = false;
    do {
        handled = false;
        DoDataAvailable(target, waiting, handled);
        if (!handled) {
            const auto room = kMaxCollectedPerNotification - static_cast<int>(stream.Size());
            ReceiveToStream(target, stream, std::min(waiting, room), false);
        }
        if (mustStop()) {
            return;
        }
        if (!handled && stream.Size() >= kMaxCollectedPerNotification) {
            break;
        }
        if (!countWaiting()) {
            return;
        }
    } while (waiting != 0);

    if (handled) {
        return;
    }
    stream.SetPosition(0);
    DoRead(target, stream);
}

int TCustomSocket1::ReceiveBufFrom(TCustomSocket1& Target, void* Buf, int Count, bool Wait) {
    // A receive of nothing would read as a close by the peer.
    if (Count <= 0) {
        return 0;
    }
    const SOCKET targetSocket = Target.FSocket;
    const int received = Target.ReceiveFromSocket(Buf, Count);
    if (received < 0) {
        DoError(static_cast<int>(targetSocket), WSAGetLastError());
        return -1;
    }
    if (received == 0) {
        DoPeerClosed(static_cast<int>(FSocket));
    }
    // A wait starts only on a live connection that gave part of the bytes: after
    // a close the component may already be opening a new connection, whose
    // bytes must not complete this one's.
    if (!Wait || received == 0 || received == Count) {
        return received;
    }

    // A handler run inside this wait may start a waiting receive of its own:
    // the wait in progress, if any, is set aside and taken up again when this
    // one ends, unless a close has ended it meanwhile. However this wait ends,
    // an exception included, no read notification writes to Buf afterwards.
    // Messages handled here may free the component: the wait then ends, and
    // returns the count kept in its own frame.
    const Lifetime::Watch self = WatchLifetime();
    WaitSlot slot{static_cast<std::uint8_t*>(Buf), received, Count, FWait};
#if defined(__GNUC__) && !defined(__clang__)
    // GCC's optimiser loses sight of the guard below, which takes the slot out
    // again before this frame ends (unless the component itself is gone).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    FWait = &slot;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    const ScopeExit endWait([this, &self, &slot] {
        if (!self.Ended()) {
            FWait = slot.outer;
        }
    });
    // Read notifications fill the buffer meanwhile; DoDisconnect clears it, so
    // a close or an error ends the wait early.
    while (!self.Ended() && slot.buffer != nullptr && FSocketActive && !IsDestroying()) {
        Application().HandleMessage();
    }
    return slot.done;
}

int TCustomSocket1::ReceiveToStream(TCustomSocket1& Target, TStream& Stream, int Count, bool Wait) {
    if (Count <= 0) {
        return 0;
    }
    // Without a wait nothing runs between the receive and the commit (events
    // run only when no byte came), so a memory stream can take the bytes into
    // its own storage without a copy.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream); memory != nullptr && !Wait) {
        std::uint8_t* room = memory->ReserveWrite(static_cast<std::size_t>(Count));
        const int received = ReceiveBufFrom(Target, room, Count, false);
        if (received > 0) {
            memory->CommitWrite(static_cast<std::size_t>(received));
        }
        return received;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(Count));
    const int received = ReceiveBufFrom(Target, buffer.data(), Count, Wait);
    if (received > 0) {
        Stream.WriteBuffer(buffer.data(), received);
    }
    return received;
}

}  // namespace kestrune
