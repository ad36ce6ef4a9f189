// The readiness side of AsyncSocket: what the watch reports, turned into
// notifications by the platform's rules, and the interest that keeps the
// watch asking for no more than can still be reported.

#include "platform/winsock/AsyncSocket.h"

#include <cerrno>

#include "platform/messages/WinUser.h"
#include "platform/winsock/ErrnoMapping.h"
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

bool HasPeer(int fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

}  // namespace

void AsyncSocket::OnReady(unsigned ready) {
    if (connection_ == Connection::Connecting) {
        FinishConnect();
    } else if (connection_ == Connection::Connected) {
        if ((ready & (IoEvent::Error | IoEvent::HangUp)) != 0) {
            const int error = TakePendingError(descriptor_.Get());
            if (error != 0) {
                LoseConnection(WinsockErrorFromErrno(error));
            } else if ((ready & IoEvent::HangUp) != 0) {
                // Both directions are closed without an error: an orderly end.
                hungUp_ = true;
                peerClosed_ = true;
            }
        }
        if ((ready & IoEvent::PeerClosed) != 0) {
            peerClosed_ = true;
        }
        if ((ready & IoEvent::Readable) != 0) {
            // Readable alone means bytes wait; with the end of the stream it
            // may mean only that end.
            const unsigned streamEnd = IoEvent::PeerClosed | IoEvent::HangUp | IoEvent::Error;
            PostReadIfWaiting((ready & streamEnd) == 0 ? Pending::Some : Pending::Unknown);
        }
        if ((ready & IoEvent::Writable) != 0 && writeWanted_ && !hungUp_) {
            writeWanted_ = false;
            Notify(FD_WRITE, 0);
        }
        PostCloseIfDrained();
    }
    // May drop the watch whose callback this is; nothing touches it afterwards.
    UpdateWatch();
}

void AsyncSocket::FinishConnect() {
    const int fd = descriptor_.Get();
    int error = TakePendingError(fd);
    // Writable without a pending error should mean connected; the peer address
    // confirms it.
    if (error == 0 && !HasPeer(fd)) {
        error = ENOTCONN;
    }
    CompleteConnect(error);
}

void AsyncSocket::CompleteConnect(int error) {
    if (error == 0) {
        connection_ = Connection::Connected;
        writeWanted_ = true;
        Notify(FD_CONNECT, 0);
    } else {
        connection_ = Connection::Unconnected;
        Notify(FD_CONNECT, WinsockErrorFromErrno(error));
    }
}

// Without a watch (no notifications registered) nobody learns when an attempt
// ends; the calls that depend on it look for themselves.
void AsyncSocket::SettleUnwatchedConnect() {
    if (connection_ != Connection::Connecting || watch_) {
        return;
    }
    pollfd entry{};
    entry.fd = descriptor_.Get();
    entry.events = POLLOUT;
    if (::poll(&entry, 1, 0) == 1 && entry.revents != 0) {
        FinishConnect();
    }
}

void AsyncSocket::LoseConnection(int error) {
    if (connectionError_ == 0) {
        connectionError_ = error;
    }
    peerClosed_ = true;
    hungUp_ = true;
    PostCloseIfDrained();
}

void AsyncSocket::PostReadIfWaiting(Pending pending) {
    if (!readEnabled_ || (events_ & FD_READ) == 0 || connection_ != Connection::Connected || connectionError_ != 0 ||
        receiveShutdown_ || pending == Pending::None) {
        return;
    }
    if (pending == Pending::Unknown && BytesWaiting() == 0) {
        return;
    }
    readEnabled_ = false;
    Notify(FD_READ, 0);
}

void AsyncSocket::PostCloseIfDrained() {
    if (!peerClosed_ || closePosted_ || (events_ & FD_CLOSE) == 0) {
        return;
    }
    // After an orderly close, bytes that still wait are announced by FD_READ
    // first, and FD_CLOSE follows the recv that takes the last of them, so the
    // program never closes with data unread. A reset is reported at once.
    if (connectionError_ == 0 && (events_ & FD_READ) != 0 && BytesWaiting() > 0) {
        return;
    }
    closePosted_ = true;
    Notify(FD_CLOSE, connectionError_);
}

void AsyncSocket::Notify(long event, int error) {
    if ((events_ & event) == 0) {
        return;
    }
    PostMessageA(window_, message_, handle_, WSAMakeSelectReply(event, error));
}

int AsyncSocket::BytesWaiting() const {
    int count = 0;
    if (::ioctl(descriptor_.Get(), FIONREAD, &count) != 0) {
        return 0;
    }
    return count;
}

unsigned AsyncSocket::WantedReadiness() const {
    if (events_ == 0) {
        return 0;
    }
    if (connection_ == Connection::Connecting) {
        return IoEvent::Writable;
    }
    if (connection_ != Connection::Connected || hungUp_) {
        return 0;
    }
    unsigned wanted = 0;
    if (!peerClosed_ && !receiveShutdown_) {
        // The end of the peer's stream is watched even while FD_READ waits for
        // a recv; after it, readiness would hold for ever.
        wanted |= IoEvent::PeerClosed;
        if (readEnabled_ && (events_ & FD_READ) != 0) {
            wanted |= IoEvent::Readable;
        }
    }
    if (writeWanted_ && (events_ & FD_WRITE) != 0 && !sendShutdown_) {
        wanted |= IoEvent::Writable;
    }
    return wanted;
}

void AsyncSocket::UpdateWatch() {
    const unsigned wanted = WantedReadiness();
    if (wanted == 0) {
        // Errors and hang-ups are reported whatever the interest, so a watch
        // that wants nothing must go, or a dead socket would wake the loop on
        // every pass.
        watch_.reset();
        return;
    }
    if (!watch_) {
        watch_ = std::make_unique<IoWatch>(descriptor_.Get(), [this](unsigned ready) { OnReady(ready); });
    }
    if (watch_->Interest() != wanted) {
        watch_->SetInterest(wanted);
    }
}

}  // namespace kestrune
