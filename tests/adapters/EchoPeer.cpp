// SPDX-License-Identifier: MIT
#include "tests/adapters/EchoPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace kestrune::testing {

namespace {

// Echoes the bytes of a single connection on a background thread. The constructor sets up the
// listener and then starts Serve, which accepts once and sends back what it receives. Both waits
// go through Readable, which looks at stopping_ between slices so that the destructor can end the
// thread.
constexpr int kPollMs = 50;

void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

// Waits for `fd` in slices, so that the destructor's request to stop is seen.
bool Readable(int fd, const std::atomic<bool>& stopping) {
    while (!stopping) {
        pollfd entry{fd, POLLIN, 0};
        // A timeout or an interrupted wait only leads to another look at the flag.
        if (::poll(&entry, 1, kPollMs) > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

EchoPeer::EchoPeer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    Check(listener_.Valid(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so the system picks a free one, which getsockname then reads back.
    Check(::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0, "bind");
    Check(::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
    Check(::listen(listener_.Get(), 4) == 0, "listen");
    port_ = ntohs(address.sin_port);
    // Started last: a failed Check above then throws with no thread running.
    thread_ = std::thread([this] { Serve(); });
}

EchoPeer::~EchoPeer() {
    // Must come before join, which would otherwise wait for as long as the client stays connected
    // and silent.
    stopping_ = true;
    thread_.join();
}

void EchoPeer::Serve() {
    if (!Readable(listener_.Get(), stopping_)) {
        return;
    }
    const UniqueFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::array<char, 4096> buffer{};
    while (connection.Valid() && Readable(connection.Get(), stopping_)) {
        const ssize_t got = ::recv(connection.Get(), buffer.data(), buffer.size(), 0);
        if (got <= 0 || ::send(connection.Get(), buffer.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
            return;
        }
    }
}

}  // namespace kestrune::testing
