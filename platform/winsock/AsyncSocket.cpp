// SPDX-License-Identifier: MIT
#include "platform/winsock/AsyncSocket.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/winsock/ErrnoMapping.h"
#include "platform/winsock/LastError.h"
#include "platform/winsock/PosixNetwork.h"
#include "platform/winsock/SocketOptions.h"

namespace kestrune {

// Ten thousand idle sockets should cost little: 72 bytes keep the entry that
// make_shared allocates (with its 16-byte count block) in a 96-byte block.
static_assert(sizeof(void*) != 8 || sizeof(AsyncSocket) <= 72);

AsyncSocket::AsyncSocket(SOCKET handle, UniqueFd descriptor) : handle_(handle), descriptor_(std::move(descriptor)) {}

AsyncSocket::~AsyncSocket() {
    if (watch_) {
        watch_->LeaveWithDescriptor();
        // Closed on a thread other than its loop's: once abandoned, the watch
        // gets no report from that loop any more (one under way is waited
        // for), and the socket is this thread's alone.
        if (!watch_->HeldHere()) {
            watch_->Abandon();
            EndBeforeTheLoopLooks();
        }
    }
    // A reset makes the deferred shutdown moot; an orderly close still
    // ends the stream as the program asked.
    if (shutdownDeferred_ && !closesWithReset_) {
        ShutdownInKernel(SHUT_RDWR);
    }
}

// A receive pending in the other loop's ring holds the connection in the
// kernel past the descriptor's close, until that loop runs again, which may
// be never. The peer is told now what the close would have told it: a reset
// for a linger of 0 (connecting to AF_UNSPEC drops the connection with one),
// else the end of the stream.
void AsyncSocket::EndBeforeTheLoopLooks() {
    if (!LoopReceives() || link_ == Link::Lost) {
        return;
    }
    if (closesWithReset_) {
        sockaddr none{};
        none.sa_family = AF_UNSPEC;
        ::connect(descriptor_.Get(), &none, sizeof none);
    } else {
        ::shutdown(descriptor_.Get(), SHUT_RDWR);
    }
}

int AsyncSocket::AsyncSelect(HWND window, UINT message, long events) {
    constexpr long knownEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
    if ((events & ~knownEvents) != 0) {
        return SocketCallFailed(WSAEINVAL);
    }
    nonBlocking_ = true;
    window_ = window;
    message_ = message;
    events_ = static_cast<int>(events);
    // An empty mask keeps the watch: edge-triggered, it costs nothing while
    // nothing happens, and what it reports still keeps the state current.
    if (events == 0) {
        return 0;
    }
    // A new registration starts the re-enabling afresh: conditions that
    // already hold are reported again. Setting the interest re-arms the edges
    // for what the kernel holds; the read-ahead is looked at here.
    readEnabled_ = true;
    writeWanted_ = link_ == Link::Open || link_ == Link::PeerFinished;
    if (!watch_) {
        watch_.emplace(descriptor_.Get(), [this](unsigned ready, const LoopReceipt* received) {
            if (received != nullptr) {
                OnReceived(*received);
            } else {
                OnReady(ready);
            }
        });
    }
    watch_->SetInterest(WatchInterest());
    if (!readAhead_.Empty()) {
        PostReadIfWaiting(true);
    }
    PostCloseIfDrained();
    ReceiveThroughLoopIfIdle();
    return 0;
}

int AsyncSocket::Connect(const sockaddr_in_* address, int length) {
    if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in_))) {
        return SocketCallFailed(WSAEFAULT);
    }
    if (address->sin_family != AF_INET_) {
        return SocketCallFailed(WSAEAFNOSUPPORT);
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = address->sin_port;
    target.sin_addr.s_addr = address->sin_addr.s_addr;
    return ConnectTo(&target, sizeof target);
}

int AsyncSocket::Connect(const sockaddr_in6_* address, int length) {
    if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in6_))) {
        return SocketCallFailed(WSAEFAULT);
    }
    if (address->sin6_family != AF_INET6_) {
        return SocketCallFailed(WSAEAFNOSUPPORT);
    }
    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    target.sin6_port = address->sin6_port;
    target.sin6_flowinfo = address->sin6_flowinfo;
    std::memcpy(&target.sin6_addr, address->sin6_addr.bytes, sizeof target.sin6_addr);
    target.sin6_scope_id = address->sin6_scope_id;
    return ConnectTo(&target, sizeof target);
}

int AsyncSocket::Connect(const sockaddr_un_* address, int length) {
    constexpr int pathStart = static_cast<int>(offsetof(sockaddr_un_, sun_path));
    if (address == nullptr || length <= pathStart || length > static_cast<int>(sizeof(sockaddr_un_))) {
        return SocketCallFailed(WSAEFAULT);
    }
    if (address->sun_family != AF_UNIX_) {
        return SocketCallFailed(WSAEAFNOSUPPORT);
    }
    // The length is passed on as given: for a name in the abstract namespace
    // it is what tells where the name ends.
    sockaddr_un target{};
    static_assert(sizeof target.sun_path == sizeof address->sun_path);
    target.sun_family = AF_UNIX;
    std::memcpy(target.sun_path, address->sun_path, static_cast<std::size_t>(length - pathStart));
    return ConnectTo(
        &target, static_cast<unsigned>(offsetof(sockaddr_un, sun_path)) + static_cast<unsigned>(length - pathStart));
}

int AsyncSocket::Bind(const sockaddr_in_* address, int length) {
    if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in_))) {
        return SocketCallFailed(WSAEFAULT);
    }
    if (address->sin_family != AF_INET_) {
        return SocketCallFailed(WSAEAFNOSUPPORT);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = address->sin_port;
    local.sin_addr.s_addr = address->sin_addr.s_addr;
    return BindTo(&local, sizeof local);
}

int AsyncSocket::Bind(const sockaddr_in6_* address, int length) {
    if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in6_))) {
        return SocketCallFailed(WSAEFAULT);
    }
    if (address->sin6_family != AF_INET6_) {
        return SocketCallFailed(WSAEAFNOSUPPORT);
    }
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port = address->sin6_port;
    std::memcpy(&local.sin6_addr, address->sin6_addr.bytes, sizeof local.sin6_addr);
    local.sin6_scope_id = address->sin6_scope_id;
    return BindTo(&local, sizeof local);
}

int AsyncSocket::BindTo(const void* local, unsigned localLength) {
    if (link_ != Link::Unconnected) {
        return SocketCallFailed(WSAEINVAL);
    }
    if (::bind(descriptor_.Get(), static_cast<const sockaddr*>(local), localLength) != 0) {
        return SocketCallFailed(WinsockErrorFromErrno(errno));
    }
    return 0;
}

// `target` is the system's socket address of the socket's own family.
int AsyncSocket::ConnectTo(const void* target, unsigned targetLength) {
    SettleUnwatchedConnect();
    if (link_ == Link::Connecting) {
        return SocketCallFailed(WSAEALREADY);
    }
    if (link_ != Link::Unconnected) {
        return SocketCallFailed(WSAEISCONN);
    }

    const int result = ::connect(descriptor_.Get(), static_cast<const sockaddr*>(target), targetLength);
    int error = result == 0 ? 0 : errno;

    if (!nonBlocking_) {
        if (error == EINPROGRESS || error == EINTR) {
            WaitUntil(POLLOUT);
            socklen_t size = sizeof error;
            if (::getsockopt(descriptor_.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = errno;
            }
        }
        if (error != 0) {
            return SocketCallFailed(WinsockErrorFromConnect(error));
        }
        CompleteConnect(0);
        return 0;
    }

    switch (SortConnectStart(error)) {
    case ConnectStart::Connected:
        CompleteConnect(0);
        break;
    case ConnectStart::Pending:
        link_ = Link::Connecting;
        break;
    case ConnectStart::Decided:
        CompleteConnect(error);
        break;
    case ConnectStart::Refused:
        return SocketCallFailed(WinsockErrorFromConnect(error));
    }
    return SocketCallFailed(WSAEWOULDBLOCK);
}

int AsyncSocket::Send(const void* buffer, int length, int flags) {
    if (length < 0) {
        return SocketCallFailed(WSAEINVAL);
    }
    if (buffer == nullptr && length > 0) {
        return SocketCallFailed(WSAEFAULT);
    }
    if (flags != 0) {
        return SocketCallFailed(WSAEOPNOTSUPP);
    }
    SettleUnwatchedConnect();
    if (sendShutdown_) {
        return SocketCallFailed(WSAESHUTDOWN);
    }
    // Until FD_CONNECT has reported the connection, it does not exist for the program.
    if (link_ == Link::Unconnected || link_ == Link::Connecting) {
        return SocketCallFailed(WSAENOTCONN);
    }
    if (link_ == Link::Lost) {
        return SocketCallFailed(error_);
    }
    const char* bytes = static_cast<const char*>(buffer);
    int done = 0;
    for (;;) {
        const ssize_t sent =
            ::send(descriptor_.Get(), bytes + done, static_cast<std::size_t>(length - done), MSG_NOSIGNAL);
        if (sent >= 0) {
            done += static_cast<int>(sent);
            // A blocking send returns once everything is handed to the kernel.
            if (nonBlocking_ || done == length) {
                return done;
            }
            continue;
        }
        const int error = errno;
        switch (SortTransferFailure(error)) {
        case TransferFailure::Interrupted:
            continue;
        case TransferFailure::WouldBlock:
            if (!nonBlocking_) {
                WaitUntil(POLLOUT);
                continue;
            }
            writeWanted_ = true;
            return SocketCallFailed(WSAEWOULDBLOCK);
        case TransferFailure::EndsConnection:
        case TransferFailure::CallOnly:
            break;
        }
        return done > 0 ? done : TransferFailed(error);
    }
}

int AsyncSocket::Recv(void* buffer, int length, int flags) {
    SettleUnwatchedConnect();
    // Any recv, a failing one too, re-enables FD_READ; if bytes still wait
    // afterwards the program hears of them at once. Bytes that arrive later
    // come with a readable edge, which posts FD_READ then.
    readEnabled_ = true;
    int result = SOCKET_ERROR;
    if (length < 0) {
        SocketCallFailed(WSAEINVAL);
    } else if (buffer == nullptr && length > 0) {
        SocketCallFailed(WSAEFAULT);
    } else if (flags != 0) {
        SocketCallFailed(WSAEOPNOTSUPP);
    } else {
        result = ReceiveNow(buffer, length);
    }
    PostReadIfWaiting();
    PostCloseIfDrained();
    ReceiveThroughLoopIfIdle();
    return result;
}

int AsyncSocket::ReceiveNow(void* buffer, int length) {
    switch (link_) {
    case Link::Unconnected:
    case Link::Connecting:
        return SocketCallFailed(WSAENOTCONN);
    case Link::Lost:
        // After a reset Linux ends the stream quietly; Windows keeps
        // reporting the reset.
        return SocketCallFailed(error_);
    case Link::Open:
    case Link::PeerFinished:
    case Link::HungUp:
        break;
    }
    if (receiveShutdown_) {
        return SocketCallFailed(WSAESHUTDOWN);
    }
    if (length == 0) {
        return 0;
    }
    char* bytes = static_cast<char*>(buffer);
    const int taken = static_cast<int>(readAhead_.Take(bytes, static_cast<std::size_t>(length)));
    // A stream's recv may return less than it was asked for: what the
    // read-ahead held is enough unless the kernel may hold more behind it.
    if (taken == length || (taken > 0 && !kernelMayHold_)) {
        return taken;
    }
    // The end of the stream was reached and everything before it read.
    if (link_ != Link::Open && !kernelMayHold_) {
        return taken;
    }
    const int received = ReceiveFromKernel(bytes + taken, length - taken);
    if (received >= 0) {
        return taken + received;
    }
    return taken > 0 ? taken : SOCKET_ERROR;
}

// A recv from the kernel straight into the program's buffer; SOCKET_ERROR with
// the last error set when it fails.
int AsyncSocket::ReceiveFromKernel(char* buffer, int length) {
    for (;;) {
        const ssize_t received = ::recv(descriptor_.Get(), buffer, static_cast<std::size_t>(length), 0);
        if (received > 0) {
            // Filling the buffer exactly says nothing of what is left.
            FoundKernel(received == length);
            return static_cast<int>(received);
        }
        if (received == 0) {
            kernelMayHold_ = false;
            EndConnection(Link::PeerFinished);
            return link_ == Link::Lost ? SocketCallFailed(error_) : 0;
        }
        const int error = errno;
        switch (SortTransferFailure(error)) {
        case TransferFailure::Interrupted:
            continue;
        case TransferFailure::WouldBlock:
            FoundKernel(false);
            if (!nonBlocking_) {
                WaitUntil(POLLIN);
                continue;
            }
            return SocketCallFailed(WSAEWOULDBLOCK);
        case TransferFailure::EndsConnection:
        case TransferFailure::CallOnly:
            break;
        }
        return TransferFailed(error);
    }
}

// Send and recv share what their failures mean for the connection.
int AsyncSocket::TransferFailed(int error) {
    if (error == EPIPE) {
        // Linux has one EPIPE for three situations Windows Sockets tells apart.
        if (sendShutdown_) {
            return SocketCallFailed(WSAESHUTDOWN);
        }
        if (link_ == Link::Unconnected || link_ == Link::Connecting) {
            return SocketCallFailed(WSAENOTCONN);
        }
    }
    const int code = WinsockErrorFromLostConnection(error);
    if (SortTransferFailure(error) == TransferFailure::EndsConnection) {
        EndConnection(Link::Lost, code);
    }
    return SocketCallFailed(code);
}

// Windows' blocking mode on the non-blocking descriptor.
void AsyncSocket::WaitUntil(short events) {
    pollfd entry{};
    entry.fd = descriptor_.Get();
    entry.events = events;
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

int AsyncSocket::IoctlSocket(long command, std::uint32_t* argument) {
    if (argument == nullptr) {
        return SocketCallFailed(WSAEFAULT);
    }
    if (command == FIONREAD_) {
        *argument = CountWaiting();
        PostCloseIfDrained();
        return 0;
    }
    if (command == FIONBIO_) {
        // Windows refuses blocking mode while notifications are registered.
        if (*argument == 0 && events_ != 0) {
            return SocketCallFailed(WSAEINVAL);
        }
        nonBlocking_ = *argument != 0;
        return 0;
    }
    return SocketCallFailed(WSAEINVAL);
}

int AsyncSocket::SetOption(int level, int option, const void* value, int length) {
    const int result = SetSocketOption(descriptor_.Get(), level, option, value, length);
    if (result == 0 && level == SOL_SOCKET_ && option == SO_LINGER_) {
        const auto* requested = static_cast<const linger_*>(value);
        closesWithReset_ = requested->l_onoff != 0 && requested->l_linger == 0;
    }
    return result;
}

int AsyncSocket::TcpInfo(TcpConnectionInfo* info) const {
    return ReadTcpInfo(descriptor_.Get(), info);
}

int AsyncSocket::Shutdown(int how) {
    int posixHow = 0;
    switch (how) {
    case SD_RECEIVE:
        posixHow = SHUT_RD;
        break;
    case SD_SEND:
        posixHow = SHUT_WR;
        break;
    case SD_BOTH:
        posixHow = SHUT_RDWR;
        break;
    default:
        return SocketCallFailed(WSAEINVAL);
    }
    SettleUnwatchedConnect();
    if (link_ == Link::Unconnected || link_ == Link::Connecting) {
        return SocketCallFailed(WSAENOTCONN);
    }
    // Closing a socket usually starts with shutting down both directions,
    // then turns on a linger of 0 and closes: the peer gets a reset, and the
    // end of stream sent before it would cost both ends a wake-up for
    // nothing. On an open connection with a loop, the kernel is told when
    // the loop next looks at it, unless the socket is closed with a reset
    // first. Until then the program sees the shutdown as done. A thread
    // other than the one whose loop reports the socket shuts down at once.
    if (how == SD_BOTH && link_ == Link::Open && watch_) {
        if (receiveShutdown_ && sendShutdown_) {
            return 0;  // done already, or due when the loop looks
        }
        if (watch_->CallBeforeNextPoll()) {
            shutdownDeferred_ = true;
            receiveShutdown_ = true;
            sendShutdown_ = true;
            return 0;
        }
    }
    if (const int error = ShutdownInKernel(posixHow); error != 0) {
        return SocketCallFailed(WinsockErrorFromErrno(error));
    }
    receiveShutdown_ = receiveShutdown_ || how != SD_SEND;
    sendShutdown_ = sendShutdown_ || how != SD_RECEIVE;
    return 0;
}

// Tells the kernel, taking a deferred shutdown of both directions along;
// returns 0 or the errno. The deferred one's failure is nobody's to hear:
// the program was told of success, and a connection that has ended
// meanwhile needs no end of stream.
int AsyncSocket::ShutdownInKernel(int posixHow) {
    if (shutdownDeferred_) {
        shutdownDeferred_ = false;
        posixHow = SHUT_RDWR;
    }
    return ::shutdown(descriptor_.Get(), posixHow) == 0 ? 0 : errno;
}

}  // namespace kestrune
