// SPDX-License-Identifier: MIT
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "tests/support/PeerIo.h"

namespace kestrune::testing {

namespace {

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

// Binds `fd` to 127.0.0.1 at `port` and returns the port it got.
std::uint16_t BindLoopback(int fd, std::uint16_t port) {
    sockaddr_in address = LoopbackAddress(port);
    socklen_t length = sizeof address;
    Check(::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0, "bind to 127.0.0.1");
    Check(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
    return ntohs(address.sin_port);
}

}  // namespace

LoopbackListener::LoopbackListener(std::uint16_t port, std::optional<int> receiveBuffer)
    // Non-blocking, so that a connection that goes away between poll and
    // accept leaves Accept waiting for the deadline instead of blocking.
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    Check(listener_.Valid(), "socket");
    const int on = 1;
    // The port of a listener that the test closed may be taken up again at once.
    Check(::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0, "SO_REUSEADDR");
    if (receiveBuffer) {
        const int size = *receiveBuffer;
        Check(::setsockopt(listener_.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0, "SO_RCVBUF");
    }
    port_ = BindLoopback(listener_.Get(), port);
    // Room for every connection a test opens at once: a connection that
    // finds the accept queue full waits a second or more for its retry.
    Check(::listen(listener_.Get(), SOMAXCONN) == 0, "listen");
}

UniqueFd LoopbackListener::Accept(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (WaitReady(listener_.Get(), POLLIN, deadline)) {
        UniqueFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.Valid() || (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)) {
            return connection;
        }
    }
    return UniqueFd();
}

std::uint16_t UnusedLoopbackPort() {
    const UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Check(probe.Valid(), "socket");
    return BindLoopback(probe.Get(), 0);
}

}  // namespace kestrune::testing
