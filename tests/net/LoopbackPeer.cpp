#include "tests/net/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace kestrune::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::to_string(errno));
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

void Descriptor::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LoopbackPeer::SendAll(std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        if (!WaitFor(connection_.Get(), POLLOUT, deadline)) return false;
        const ssize_t sent = ::send(connection_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string LoopbackPeer::Receive(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string received;
    while (received.size() < count) {
        if (!WaitFor(connection_.Get(), POLLIN, deadline)) break;
        char buffer[65536];
        const ssize_t got = ::recv(connection_.Get(), buffer, std::min(sizeof buffer, count - received.size()),
                                   MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

std::string LoopbackPeer::WaitForEnd(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!WaitFor(connection_.Get(), POLLIN, deadline)) return "timeout";
        char buffer[4096];
        const ssize_t got = ::recv(connection_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) return "eof";
        if (got < 0 && errno == ECONNRESET) return "reset";
        if (got < 0 && errno != EAGAIN && errno != EINTR) return "error " + std::to_string(errno);
    }
}

void LoopbackPeer::Reset() {
    const linger option{1, 0};
    Check(::setsockopt(connection_.Get(), SOL_SOCKET, SO_LINGER, &option, sizeof option) == 0, "SO_LINGER");
    connection_.Close();
}

LoopbackListener::LoopbackListener(std::uint16_t port)
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    Check(listener_.Get() >= 0, "socket");
    const int on = 1;
    // The port of a listener that the test closed may be taken up again at once.
    Check(::setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0, "SO_REUSEADDR");
    sockaddr_in address = LoopbackAddress(port);
    socklen_t length = sizeof address;
    Check(::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0, "bind");
    Check(::listen(listener_.Get(), 8) == 0, "listen");
    Check(::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
    port_ = ntohs(address.sin_port);
}

std::optional<LoopbackPeer> LoopbackListener::Accept(std::chrono::milliseconds timeout) {
    if (!WaitFor(listener_.Get(), POLLIN, Clock::now() + timeout)) return std::nullopt;
    Descriptor connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.Get() < 0) return std::nullopt;
    return LoopbackPeer(std::move(connection));
}

std::uint16_t RefusingPort() {
    // Bound and never listened on, then closed: the port is free and refuses.
    LoopbackListener probe;
    return probe.Port();
}

}  // namespace kestrune::testing
