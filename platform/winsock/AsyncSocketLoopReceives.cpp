// SPDX-License-Identifier: MIT
// The loop's receives for AsyncSocket: where the kernel has a ring, a socket
// that has had bytes has its loop receive the next ones into the read-ahead,
// and watches the readiness set for writing only; a bulk stream goes back to
// the readiness set's edges.

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/winsock/AsyncSocket.h"
#include "platform/winsock/ErrnoMapping.h"

namespace kestrune {

// What the loop's receive got. It asked for no more than the read-ahead had
// room for, and nothing else fills the read-ahead while a receive is pending,
// so the bytes fit. After a reset they are dropped, as the kernel would.
void AsyncSocket::OnReceived(const LoopReceipt& receipt) {
    if (receipt.result == -ECANCELED) {
        // The loop stopped receiving for its sockets.
        ChangeReadMode(ReadMode::Readiness);
    } else if (receipt.result > 0 && link_ != Link::Lost) {
        const std::span<std::byte> room = readAhead_.Room();
        assert(receipt.bytes.size() <= room.size());
        std::memcpy(room.data(), receipt.bytes.data(), receipt.bytes.size());
        readAhead_.Commit(receipt.bytes.size());
        const bool full = readAhead_.Full();
        NoteArrival(full);
        FoundKernel(full);
        // The receive was the kernel's own answer: a notification's three
        // counts (two before its recv, one after) need not ask again.
        if (!kernelMayHold_) {
            quietCounts_ = 3;
        }
        PostReadIfWaiting(true);
    } else if (receipt.result == 0) {
        kernelMayHold_ = false;
        EndConnection(Link::PeerFinished);
        PostReadIfWaiting();
    } else if (receipt.result < 0) {
        const int error = -receipt.result;
        if (SortTransferFailure(error) == TransferFailure::EndsConnection) {
            EndConnection(Link::Lost, WinsockErrorFromLostConnection(error));
        }
        // Anything else (out of buffers for a moment) is asked again below.
    }
    PostCloseIfDrained();
    ReceiveThroughLoopIfIdle();
}

unsigned AsyncSocket::WatchInterest() const {
    if (LoopReceives()) {
        return IoEvent::Writable | IoEvent::EdgeTriggered;
    }
    return IoEvent::Readable | IoEvent::Writable | IoEvent::PeerClosed | IoEvent::EdgeTriggered;
}

// While the read-ahead has room, the loop is asked to receive the kernel's
// next bytes into it, so that arrivals are seen (and counted) while earlier
// bytes still wait for the program. Only sockets that have had bytes and are
// registered for FD_READ: a connection that only opens and closes never needs
// it, and a pending receive costs a cancellation at close. A receive that is
// pending stays so: its completion comes back here.
void AsyncSocket::ReceiveThroughLoopIfIdle() {
    if (!watch_ || (LoopReceives() && watch_->ReceivePending())) {
        return;
    }
    const bool wanted = link_ == Link::Open && (events_ & FD_READ) != 0 && !receiveShutdown_ && readinessRounds_ == 0 &&
                        !readAhead_.Full() && (LoopReceives() || kernelMayHold_);
    // Bytes known to wait in the kernel are still known: a count asked for
    // before the loop next runs lets the receive finish first.
    if (wanted && watch_->ReceiveThroughLoop(readAhead_.RoomLeft())) {
        ChangeReadMode(ReadMode::Loop);
    } else if (LoopReceives()) {
        // Whatever keeps the loop from receiving, the readiness set watches
        // reading again: it also reports the end of the stream, which a
        // socket that no longer asks for FD_READ still needs to see for
        // FD_CLOSE.
        ChangeReadMode(ReadMode::Readiness);
    }
}

// An arrival that fills the read-ahead makes the socket Streaming, and keeps
// the loop from receiving for the next several arrivals; a smaller one ends
// Streaming.
void AsyncSocket::NoteArrival(bool filledReadAhead) {
    if (filledReadAhead) {
        readinessRounds_ = 7;
        ChangeReadMode(ReadMode::Streaming);
        return;
    }
    if (readinessRounds_ > 0) {
        --readinessRounds_;
    }
    if (readMode_ == ReadMode::Streaming) {
        ChangeReadMode(ReadMode::Readiness);
    }
}

// The one place where the read mode changes. Between the loop's receives
// and readiness the watch's interest changes too; back with readiness,
// setting it anew reports bytes that already wait.
void AsyncSocket::ChangeReadMode(ReadMode next) {
    const bool loopReceivedBefore = LoopReceives();
    readMode_ = next;
    if (loopReceivedBefore == LoopReceives()) {
        return;
    }
    if (!LoopReceives()) {
        kernelMayHold_ = true;
    }
    watch_->SetInterest(WatchInterest());
}

}  // namespace kestrune
