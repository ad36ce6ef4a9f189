// SPDX-License-Identifier: MIT
#include "platform/winsock/SocketOptions.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <kestrune/winsock/Winsock.h>
#include "platform/winsock/ErrnoMapping.h"
#include "platform/winsock/LastError.h"
#include "platform/winsock/PosixNetwork.h"

namespace kestrune {

namespace {

// Options whose value is one int on both platforms.
struct IntegerOption {
    int level;
    int option;
    int posixLevel;
    int posixOption;
};

constexpr std::array integerOptions{
    IntegerOption{SOL_SOCKET_, SO_REUSEADDR_, SOL_SOCKET, SO_REUSEADDR},
    IntegerOption{SOL_SOCKET_, SO_KEEPALIVE_, SOL_SOCKET, SO_KEEPALIVE},
    IntegerOption{SOL_SOCKET_, SO_SNDBUF_, SOL_SOCKET, SO_SNDBUF},
    IntegerOption{SOL_SOCKET_, SO_RCVBUF_, SOL_SOCKET, SO_RCVBUF},
    IntegerOption{IPPROTO_TCP_, TCP_NODELAY_, IPPROTO_TCP, TCP_NODELAY},
    IntegerOption{IPPROTO_TCP_, TCP_KEEPIDLE_, IPPROTO_TCP, TCP_KEEPIDLE},
    IntegerOption{IPPROTO_TCP_, TCP_KEEPINTVL_, IPPROTO_TCP, TCP_KEEPINTVL},
    IntegerOption{IPPROTO_TCP_, TCP_KEEPCNT_, IPPROTO_TCP, TCP_KEEPCNT},
    IntegerOption{IPPROTO_TCP_, TCP_USER_TIMEOUT_, IPPROTO_TCP, TCP_USER_TIMEOUT},
};

// A Unix domain socket has no TCP to tune: the options of that level are
// skipped for it, so that the same settings serve every socket of a client.
// Asked only after the kernel has refused one, so TCP sockets pay nothing.
bool IsUnixDomain(int fd) {
    int domain = 0;
    socklen_t size = sizeof domain;
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX;
}

}  // namespace

int SetSocketOption(int fd, int level, int option, const void* value, int length) {
    if (value == nullptr) {
        return SocketCallFailed(WSAEFAULT);
    }
    if (level == SOL_SOCKET_ && option == SO_LINGER_) {
        // Windows' linger is two 16-bit values; Linux's is two ints.
        if (length != static_cast<int>(sizeof(linger_))) {
            return SocketCallFailed(WSAEFAULT);
        }
        linger_ requested;
        std::memcpy(&requested, value, sizeof requested);
        ::linger posix{};
        posix.l_onoff = requested.l_onoff != 0 ? 1 : 0;
        posix.l_linger = requested.l_linger;
        if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &posix, sizeof posix) != 0) {
            return SocketCallFailed(WinsockErrorFromErrno(errno));
        }
        return 0;
    }
    for (const IntegerOption& known : integerOptions) {
        if (known.level != level || known.option != option) {
            continue;
        }
        if (length < static_cast<int>(sizeof(int))) {
            return SocketCallFailed(WSAEFAULT);
        }
        int integer = 0;
        std::memcpy(&integer, value, sizeof integer);
        if (::setsockopt(fd, known.posixLevel, known.posixOption, &integer, sizeof integer) != 0) {
            if (known.level == IPPROTO_TCP_ && IsUnixDomain(fd)) {
                return 0;
            }
            return SocketCallFailed(WinsockErrorFromErrno(errno));
        }
        return 0;
    }
    if (level != SOL_SOCKET_ && level != IPPROTO_TCP_) {
        return SocketCallFailed(WSAEINVAL);
    }
    return SocketCallFailed(WSAENOPROTOOPT);
}

int ReadTcpInfo(int fd, TcpConnectionInfo* info) {
    if (info == nullptr) {
        return SocketCallFailed(WSAEFAULT);
    }
    ::tcp_info kernel{};
    socklen_t length = sizeof kernel;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &kernel, &length) != 0) {
        return SocketCallFailed(WinsockErrorFromErrno(errno));
    }
    // The kernel answers for any TCP socket; one that is still connecting, or
    // whose connection has gone, has nothing to measure.
    if (kernel.tcpi_state == TCP_SYN_SENT || kernel.tcpi_state == TCP_CLOSE) {
        return SocketCallFailed(WSAENOTCONN);
    }
    *info = TcpConnectionInfo{kernel.tcpi_rtt, kernel.tcpi_rttvar, kernel.tcpi_total_retrans, kernel.tcpi_snd_cwnd,
                              kernel.tcpi_unacked};
    return 0;
}

}  // namespace kestrune
