#include "platform/winsock/AsyncSocket.h"

#include <cerrno>
#include <utility>

#include "platform/winsock/ErrnoMapping.h"
#include "platform/winsock/LastError.h"
#include "platform/winsock/PosixNetwork.h"
#include "platform/winsock/SocketOptions.h"

namespace kestrune {

namespace {

// Failures of send or recv that mean the connection itself is gone, rather
// than that this one call could not be done.
bool EndsConnection(int error) {
    switch (error) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case ENETRESET:
        return true;
    default:
        return false;
    }
}

}  // namespace

AsyncSocket::AsyncSocket(SOCKET handle, UniqueFd descriptor) : handle_(handle), descriptor_(std::move(descriptor)) {}

int AsyncSocket::AsyncSelect(HWND window, UINT message, long events) {
    constexpr long knownEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
    if ((events & ~knownEvents) != 0) {
        return SocketCallFailed(WSAEINVAL);
    }
    if (SetNonBlocking(true) != 0) {
        return SOCKET_ERROR;
    }
    window_ = window;
    message_ = message;
    events_ = events;
    if (events != 0) {
        // A new registration starts the re-enabling afresh: conditions that
        // already hold are reported again.
        readEnabled_ = true;
        writeWanted_ = connection_ == Connection::Connected;
        if (connection_ == Connection::Connected) {
            PostCloseIfDrained();
        }
    }
    UpdateWatch();
    return 0;
}

int AsyncSocket::Connect(const sockaddr_in_* address, int length) {
    if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in_))) {
        return SocketCallFailed(WSAEFAULT);
    }
    if (address->sin_family != AF_INET_) {
        return SocketCallFailed(WSAEAFNOSUPPORT);
    }
    SettleUnwatchedConnect();
    if (connection_ == Connection::Connecting) {
        return SocketCallFailed(WSAEALREADY);
    }
    if (connection_ == Connection::Connected) {
        return SocketCallFailed(WSAEISCONN);
    }

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = address->sin_port;
    target.sin_addr.s_addr = address->sin_addr.s_addr;
    const int result = ::connect(descriptor_.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
    const int error = result == 0 ? 0 : errno;

    if (!nonBlocking_) {
        if (error != 0) {
            return SocketCallFailed(WinsockErrorFromErrno(error));
        }
        CompleteConnect(0);
        UpdateWatch();
        return 0;
    }

    // The platform answers every non-blocking attempt with "would block" and
    // reports its outcome by FD_CONNECT, even when Linux has decided at once.
    switch (error) {
    case 0:
        CompleteConnect(0);
        break;
    case EINPROGRESS:
    case EINTR:  // the attempt goes on in the kernel
        connection_ = Connection::Connecting;
        break;
    case ECONNREFUSED:
    case ECONNRESET:
    case ETIMEDOUT:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        CompleteConnect(error);
        break;
    case EAGAIN:  // Linux: no local port left
        return SocketCallFailed(WSAENOBUFS);
    default:
        return SocketCallFailed(WinsockErrorFromErrno(error));
    }
    UpdateWatch();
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
    if (connection_ != Connection::Connected) {
        return SocketCallFailed(WSAENOTCONN);
    }
    if (connectionError_ != 0) {
        return SocketCallFailed(connectionError_);
    }
    ssize_t sent = 0;
    do {
        sent = ::send(descriptor_.Get(), buffer, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) {
        return static_cast<int>(sent);
    }
    return FailedSend(errno);
}

int AsyncSocket::FailedSend(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) {
        writeWanted_ = true;
        UpdateWatch();
        return SocketCallFailed(WSAEWOULDBLOCK);
    }
    if (error == EPIPE) {
        // Linux has one EPIPE for three situations the platform tells apart.
        if (sendShutdown_) {
            return SocketCallFailed(WSAESHUTDOWN);
        }
        if (connection_ != Connection::Connected) {
            return SocketCallFailed(WSAENOTCONN);
        }
        LoseConnection(WSAECONNRESET);
        return SocketCallFailed(WSAECONNRESET);
    }
    const int code = WinsockErrorFromErrno(error);
    if (EndsConnection(error)) {
        LoseConnection(code);
    }
    return SocketCallFailed(code);
}

int AsyncSocket::Recv(void* buffer, int length, int flags) {
    SettleUnwatchedConnect();
    // Any recv, a failing one too, re-enables FD_READ; if bytes still wait
    // afterwards the program hears of them at once.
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
    // A stream socket's recv takes everything that waits, up to the length
    // asked for: a shorter read left nothing behind. Bytes that arrive later
    // are reported by the watch, whose read interest comes back below.
    PostReadIfWaiting(result >= 0 && result < length ? Pending::None : Pending::Unknown);
    PostCloseIfDrained();
    UpdateWatch();
    return result;
}

int AsyncSocket::ReceiveNow(void* buffer, int length) {
    if (connection_ != Connection::Connected) {
        return SocketCallFailed(WSAENOTCONN);
    }
    if (receiveShutdown_) {
        return SocketCallFailed(WSAESHUTDOWN);
    }
    if (length == 0) {
        return 0;
    }
    ssize_t received = 0;
    do {
        received = ::recv(descriptor_.Get(), buffer, static_cast<std::size_t>(length), 0);
    } while (received < 0 && errno == EINTR);
    if (received > 0) {
        return static_cast<int>(received);
    }
    if (received == 0) {
        peerClosed_ = true;
        // After a reset Linux ends the stream quietly; the platform keeps
        // reporting the reset.
        if (connectionError_ != 0) {
            return SocketCallFailed(connectionError_);
        }
        return 0;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        return SocketCallFailed(WSAEWOULDBLOCK);
    }
    const int code = WinsockErrorFromErrno(error);
    if (EndsConnection(error)) {
        LoseConnection(code);
    }
    return SocketCallFailed(code);
}

int AsyncSocket::IoctlSocket(long command, std::uint32_t* argument) {
    if (argument == nullptr) {
        return SocketCallFailed(WSAEFAULT);
    }
    if (command == FIONREAD_) {
        int count = 0;
        if (::ioctl(descriptor_.Get(), FIONREAD, &count) != 0) {
            return SocketCallFailed(WinsockErrorFromErrno(errno));
        }
        *argument = static_cast<std::uint32_t>(count);
        return 0;
    }
    if (command == FIONBIO_) {
        // The platform refuses blocking mode while notifications are registered.
        if (*argument == 0 && events_ != 0) {
            return SocketCallFailed(WSAEINVAL);
        }
        return SetNonBlocking(*argument != 0);
    }
    return SocketCallFailed(WSAEINVAL);
}

int AsyncSocket::SetOption(int level, int option, const void* value, int length) {
    return SetSocketOption(descriptor_.Get(), level, option, value, length);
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
    if (connection_ != Connection::Connected) {
        return SocketCallFailed(WSAENOTCONN);
    }
    if (::shutdown(descriptor_.Get(), posixHow) != 0) {
        return SocketCallFailed(WinsockErrorFromErrno(errno));
    }
    receiveShutdown_ = receiveShutdown_ || how != SD_SEND;
    sendShutdown_ = sendShutdown_ || how != SD_RECEIVE;
    UpdateWatch();
    return 0;
}

int AsyncSocket::SetNonBlocking(bool nonBlocking) {
    const int fd = descriptor_.Get();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return SocketCallFailed(WinsockErrorFromErrno(errno));
    }
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) {
        return SocketCallFailed(WinsockErrorFromErrno(errno));
    }
    nonBlocking_ = nonBlocking;
    return 0;
}

}  // namespace kestrune
