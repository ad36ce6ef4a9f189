// SPDX-License-Identifier: MIT
#pragma once
// What the suite's tests share: running the thread's message loop with a
// deadline, and the far side of a loopback connection on plain POSIX sockets.

#include <cstdint>
#include <functional>
#include <string>

namespace consumer {

// Handles the thread's messages until `done` holds or `timeoutMs` pass.
// Returns whether `done` held.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor();
    int Get() const { return fd_; }
    int Release();

private:
    int fd_;
};

// A listening socket on 127.0.0.1, on a port the kernel chose.
class Listener {
public:
    Listener();
    std::uint16_t Port() const { return port_; }
    // A connection that waits to be accepted, or an invalid descriptor.
    Descriptor TryAccept();

private:
    Descriptor socket_;
    std::uint16_t port_ = 0;
};

// Bytes waiting on a non-blocking connected descriptor, without waiting.
std::string ReceiveWaiting(int fd);
// Sends every byte of `bytes` on a connected descriptor.
void SendAll(int fd, const std::string& bytes);

}  // namespace consumer
