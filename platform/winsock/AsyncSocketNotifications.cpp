// SPDX-License-Identifier: MIT
// The readiness side of AsyncSocket: what the watch's edges report, turned
// into notifications by Windows Sockets' re-enabling rules, and the
// read-ahead that answers how many bytes wait.

#include <cerrno>

#include <kestrune/messages/WinUser.h>
#include "platform/winsock/AsyncSocket.h"
#include "platform/winsock/ErrnoMapping.h"
#include "platform/winsock/LastError.h"
#include "platform/winsock/PosixNetwork.h"

namespace kestrune {

namespace {

// Reads and clears the socket's pending error (0 when there is none).
int TakePendingError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

}  // namespace

void AsyncSocket::OnReady(unsigned ready) {
    if (ready == IoEvent::Deferred) {
        if (shutdownDeferred_) {
            ShutdownInKernel(SHUT_RDWR);
        }
        return;
    }
    if (link_ == Link::Connecting) {
        if ((ready & (IoEvent::Error | IoEvent::HangUp)) != 0) {
            FinishConnect(true);
        } else if ((ready & IoEvent::Writable) != 0) {
            FinishConnect(false);
        }
    }
    if (link_ == Link::Unconnected || link_ == Link::Connecting) {
        return;
    }
    if ((ready & (IoEvent::Error | IoEvent::HangUp)) != 0) {
        const int error = TakePendingError(descriptor_.Get());
        if (error != 0) {
            EndConnection(Link::Lost, WinsockErrorFromLostConnection(error));
        } else if ((ready & IoEvent::HangUp) != 0) {
            EndConnection(Link::HungUp);
        }
    }
    if ((ready & IoEvent::PeerClosed) != 0) {
        EndConnection(Link::PeerFinished);
    }
    // A hang-up is reported whatever the interest, also while the loop
    // receives for the socket and its readable edges are not watched: bytes
    // sent before the end may still wait, in the kernel or in the ring's
    // receive, and the end may be reported only after them.
    if ((ready & IoEvent::HangUp) != 0 && link_ != Link::Lost) {
        kernelMayHold_ = true;
    }
    if ((ready & IoEvent::Readable) != 0) {
        kernelMayHold_ = true;
        // Readable alone means bytes wait; with the end of the stream it may
        // mean only that end, which the read-ahead finds out.
        const unsigned streamEnd = IoEvent::PeerClosed | IoEvent::HangUp | IoEvent::Error;
        PostReadIfWaiting((ready & streamEnd) == 0);
    }
    if ((ready & IoEvent::Writable) != 0) {
        PostWriteIfWanted();
    }
    PostCloseIfDrained();
    ReceiveThroughLoopIfIdle();
}

// An edge-triggered event without an error means the attempt succeeded; only
// a failure needs the kernel's word on its cause.
void AsyncSocket::FinishConnect(bool failed) {
    int error = 0;
    if (failed) {
        error = TakePendingError(descriptor_.Get());
        if (error == 0) {
            error = ENOTCONN;
        }
    }
    CompleteConnect(error);
}

void AsyncSocket::CompleteConnect(int error) {
    if (error == 0) {
        link_ = Link::Open;
        writeWanted_ = true;
        Notify(FD_CONNECT, 0);
    } else {
        link_ = Link::Unconnected;
        Notify(FD_CONNECT, WinsockErrorFromErrno(error));
    }
}

// Without a watch (no notifications registered) nobody learns when an attempt
// ends; the calls that depend on it look for themselves.
void AsyncSocket::SettleUnwatchedConnect() {
    if (link_ != Link::Connecting || watch_) {
        return;
    }
    pollfd entry{};
    entry.fd = descriptor_.Get();
    entry.events = POLLOUT;
    if (::poll(&entry, 1, 0) == 1 && entry.revents != 0) {
        FinishConnect((entry.revents & (POLLERR | POLLHUP)) != 0);
    }
}

// The one place where the connection's end moves on. A lost connection keeps
// the first code it was lost with, and its unread bytes go with it.
void AsyncSocket::EndConnection(Link end, int error) {
    if (link_ == Link::Lost || end <= link_) {
        return;
    }
    link_ = end;
    if (end == Link::Lost) {
        error_ = error;
        kernelMayHold_ = false;
        readAhead_.Release();
    }
}

// What the connection's state still allows the socket to report, before the
// registered mask and the re-enabling rules narrow it.
long AsyncSocket::StillReportable() const {
    switch (link_) {
    case Link::Unconnected:
        return 0;
    case Link::Connecting:
        return FD_CONNECT;
    case Link::Open:
        return FD_READ | FD_WRITE;
    case Link::PeerFinished:
        // The bytes before the end first, then the end itself.
        return FD_READ | FD_WRITE | FD_CLOSE;
    case Link::HungUp:
        return FD_READ | FD_CLOSE;
    case Link::Lost:
        // A reset is reported at once, whatever was left unread.
        return FD_CLOSE;
    }
    return 0;
}

void AsyncSocket::PostReadIfWaiting(bool bytesKnownToWait) {
    if (!readEnabled_ || (events_ & FD_READ) == 0 || (StillReportable() & FD_READ) == 0 || receiveShutdown_) {
        return;
    }
    if (!bytesKnownToWait && !BytesMayWait()) {
        return;
    }
    readEnabled_ = false;
    Notify(FD_READ, 0);
}

void AsyncSocket::PostWriteIfWanted() {
    if (!writeWanted_ || (events_ & FD_WRITE) == 0 || (StillReportable() & FD_WRITE) == 0 || sendShutdown_) {
        return;
    }
    writeWanted_ = false;
    Notify(FD_WRITE, 0);
}

void AsyncSocket::PostCloseIfDrained() {
    if (closePosted_ || (events_ & FD_CLOSE) == 0 || (StillReportable() & FD_CLOSE) == 0) {
        return;
    }
    // After an orderly close, bytes that still wait are announced by FD_READ
    // first, and FD_CLOSE follows the recv that takes the last of them, so the
    // program never closes with data unread.
    if (link_ != Link::Lost && (events_ & FD_READ) != 0 && BytesMayWait()) {
        return;
    }
    // Finding out may have let the loop's receive finish, and its completion
    // may have posted FD_CLOSE already.
    if (closePosted_) {
        return;
    }
    closePosted_ = true;
    Notify(FD_CLOSE, link_ == Link::Lost ? error_ : 0);
}

void AsyncSocket::Notify(long event, int error) {
    if ((events_ & event) == 0) {
        return;
    }
    PostMessageA(window_, message_, handle_, WSAMakeSelectReply(event, error));
}

// Whether unread bytes wait, asking the kernel only when an edge has come
// since it was last found empty.
bool AsyncSocket::BytesMayWait() {
    if (!readAhead_.Empty()) {
        return true;
    }
    if (!kernelMayHold_) {
        return false;
    }
    if (readMode_ == ReadMode::Streaming && link_ == Link::Open) {
        return CountInKernel() > 0;
    }
    return Fill();
}

// Reads what the kernel holds into the read-ahead, as far as it has room, and
// says whether unread bytes wait afterwards. While the loop receives for the
// socket, that receive is let finish instead. One still pending afterwards
// says nothing of the kernel's queue: the ring's buffers may all have gone to
// other sockets' receives entered before it (it then ends without bytes and
// is asked again), or the kernel may have left its work for a later call.
// The kernel's own count tells whether bytes wait behind it, which the
// program's recv then takes straight from the kernel.
bool AsyncSocket::Fill() {
    if (receiveShutdown_ || readAhead_.Full()) {
        return !readAhead_.Empty();
    }
    if (LoopReceives() && watch_->ReceivePending()) {
        watch_->SettleReceives();
        if (LoopReceives() && watch_->ReceivePending()) {
            FoundKernel(CountInKernel() > 0);
            return !readAhead_.Empty() || kernelMayHold_;
        }
        return !readAhead_.Empty();
    }
    const std::span<std::byte> room = readAhead_.Room();
    ssize_t received = 0;
    do {
        received = ::recv(descriptor_.Get(), room.data(), room.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received > 0) {
        readAhead_.Commit(static_cast<std::size_t>(received));
        FoundKernel(static_cast<std::size_t>(received) == room.size());
        NoteArrival(readAhead_.Full());
    } else if (received == 0) {
        kernelMayHold_ = false;
        EndConnection(Link::PeerFinished);
    } else {
        const int error = errno;
        switch (SortTransferFailure(error)) {
        case TransferFailure::WouldBlock:
            FoundKernel(false);
            break;
        case TransferFailure::EndsConnection:
            EndConnection(Link::Lost, WinsockErrorFromLostConnection(error));
            break;
        case TransferFailure::Interrupted:
        case TransferFailure::CallOnly:
            break;
        }
    }
    if (readAhead_.Empty()) {
        readAhead_.Release();
        return false;
    }
    return true;
}

// What a read from the kernel told of its queue: that more may wait behind
// what it returned, or that the queue is empty now. An empty queue stays known
// until the next readable edge, which every later arrival brings.
void AsyncSocket::FoundKernel(bool mayHoldMore) {
    kernelMayHold_ = mayHoldMore;
    quietCounts_ = mayHoldMore ? 0 : 2;
}

// What one recv can read at once. While the stream is open the kernel is
// asked by reading ahead, so that its answer comes with the bytes themselves
// and the next recv takes them without a system call. Once the kernel's queue
// has been found empty, the next counts are answered from the read-ahead
// alone: bytes arriving meanwhile bring a readable edge, and with it FD_READ,
// so a count that leaves them out is only a moment early, and the recv that
// follows returns exactly what it said.
std::uint32_t AsyncSocket::CountWaiting() {
    switch (link_) {
    case Link::Unconnected:
    case Link::Connecting:
    case Link::Lost:
        return 0;
    case Link::Open:
        if (readAhead_.Empty() && readMode_ == ReadMode::Streaming) {
            return CountInKernel();
        }
        if (kernelMayHold_ || quietCounts_ == 0) {
            Fill();
        } else {
            --quietCounts_;
        }
        break;
    case Link::PeerFinished:
    case Link::HungUp:
        // Nothing arrives after the end of the stream.
        if (kernelMayHold_) {
            Fill();
        }
        break;
    }
    std::size_t count = readAhead_.Size();
    if (kernelMayHold_ || receiveShutdown_) {
        count += CountInKernel();
    }
    return static_cast<std::uint32_t>(count);
}

// The kernel's own count. While a stream keeps the read-ahead full, the
// program's recv goes straight to the kernel, and copying through the
// read-ahead would only cost time; a small count returns to reading ahead.
std::uint32_t AsyncSocket::CountInKernel() {
    int count = 0;
    if (::ioctl(descriptor_.Get(), FIONREAD, &count) != 0 || count < 0) {
        count = 0;
    }
    const auto waiting = static_cast<std::uint32_t>(count);
    if (!readAhead_.Empty()) {
        return waiting;
    }
    kernelMayHold_ = waiting > 0;
    // While the loop receives, its receive's completion tells of the
    // arrival: a count only looks.
    if (!LoopReceives()) {
        if (waiting > 0) {
            NoteArrival(waiting >= ReadAhead::kCapacity);
        } else if (readMode_ == ReadMode::Streaming) {
            ChangeReadMode(ReadMode::Readiness);
        }
    }
    return waiting;
}

}  // namespace kestrune
