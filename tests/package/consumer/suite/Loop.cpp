// SPDX-License-Identifier: MIT
#include "Loop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include <kestrune/messages/WinUser.h>

namespace consumer {

// Checks the condition before waiting, after each dispatched message and after each emptying of
// the queue. It stops as soon as the condition holds, so later messages stay queued for the
// caller.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A window of the pump's own whose timer wakes the wait, so that the
    // deadline is seen even when nothing else happens.
    const kestrune::HWND waker = kestrune::AllocateHWnd([](kestrune::TMessage&) {});
    // Wakes the wait about every 20 ms, which limits how late the deadline is noticed on an idle
    // queue.
    kestrune::SetTimer(waker, 1, 20);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        kestrune::WaitMessage();
        kestrune::MSG msg;
        while (!held && kestrune::PeekMessageA(msg, kestrune::PM_REMOVE)) {
            kestrune::DispatchMessageA(msg);
            held = done();
        }
        // Needed when the wait ended without a message to dispatch, as the condition may depend on
        // something outside the queue, such as a socket.
        held = held || done();
    }
    kestrune::DeallocateHWnd(waker);
    return held;
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.Release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Passes ownership to the caller. The -1 left behind keeps the destructor from closing it.
int Descriptor::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Listener::Listener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the kernel picks one at bind, and getsockname reads it back. The
    // order matters, and the first failure skips the rest.
    if (socket_.Get() < 0 || ::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_.Get(), 8) != 0 ||
        ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // socket_ is already constructed, so its destructor closes the descriptor even though this
        // constructor fails.
        throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(address.sin_port);
}

Descriptor Listener::TryAccept() {
    // accept4 returns -1 when nothing waits, which becomes an invalid Descriptor. The flags are
    // given again because the accepted socket does not inherit them from the listener.
    return Descriptor(::accept4(socket_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

std::string ReceiveWaiting(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    // Ends on 0 (the peer closed) and on -1 (nothing waiting, or an error) alike, so the caller
    // cannot tell these apart.
    while ((count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of SIGPIPE.
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            throw std::runtime_error("send failed");
        }
        sent += static_cast<std::size_t>(count);
    }
}

}  // namespace consumer
