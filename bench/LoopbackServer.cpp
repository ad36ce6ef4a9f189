// SPDX-License-Identifier: MIT
#include "bench/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace kestrune::bench {

// Listens on a loopback address, hands accepted connections to a callback, and connects blocking
// IPv4 clients. For IPv4 and IPv6 the constructor binds port 0, so the kernel picks a free port,
// which is read back before the accept thread starts. That thread polls the listener together with
// an eventfd; the destructor writes to the eventfd to end the loop, then joins. Served one at a
// time, a connection holds up the next accept until the callback returns.
sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

LoopbackServer::LoopbackServer(std::function<void(UniqueFd connection)> serve, Serving serving, LoopbackFamily family)
    : serve_(std::move(serve)),
      listener_(::socket(family == LoopbackFamily::IPv6   ? AF_INET6
                         : family == LoopbackFamily::Unix ? AF_UNIX
                                                          : AF_INET,
                         SOCK_STREAM | SOCK_CLOEXEC, 0)),
      stop_(::eventfd(0, EFD_CLOEXEC)) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == LoopbackFamily::Unix) {
        static int made = 0;
        // The process id keeps two processes apart, and the counter keeps the servers of one
        // process apart.
        unixName_ = "@kestrune-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The abstract name: a leading NUL, and the length ends it.
        std::memcpy(address.sun_path + 1, unixName_.data() + 1, unixName_.size() - 1);
        std::memcpy(&storage, &address, sizeof address);
        // The '@' stands in for the leading NUL, so the counts match: "@kestrune-bench-42-1" has
        // 20 characters, of which 19 are copied after the NUL, and the length is the offset of
        // sun_path plus 20.
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + unixName_.size());
    } else if (family == LoopbackFamily::IPv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        std::memcpy(&storage, &address, sizeof address);
        length = sizeof address;
    } else {
        const sockaddr_in address = LoopbackAddress(0);
        std::memcpy(&storage, &address, sizeof address);
        length = sizeof address;
    }
    if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(listener_.Get(), SOMAXCONN) != 0) {
        throw std::system_error(errno, std::generic_category(), "listen on loopback");
    }
    ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&storage), &length);
    // The port sits at the same place in both families' addresses.
    port_ = ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    // Set before the thread starts, because AcceptLoop reads it without a lock.
    serving_ = serving;
    thread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    // Nothing reads the eventfd back, so it stays readable, and a loop busy in serve_ still finds
    // it at its next poll.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_.Get(), &one, sizeof one);
    // Joined first: the accept loop appends to servers_, so the vector may be walked only once
    // that loop has ended.
    thread_.join();
    for (std::thread& server : servers_) {
        server.join();
    }
}

void LoopbackServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        // Looked at before the listener, so that a stop wins over a connection still waiting.
        if (fds[1].revents != 0) {
            return;
        }
        UniqueFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.Valid()) {
            continue;
        }
        if (serving_ == Serving::Concurrently) {
            servers_.emplace_back([this, c = std::move(connection)]() mutable { serve_(std::move(c)); });
        } else {
            serve_(std::move(connection));
        }
    }
}

UniqueFd ConnectLoopback(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::system_error(errno, std::generic_category(), "connect to 127.0.0.1");
    }
    return fd;
}

}  // namespace kestrune::bench
