#pragma once
// The far end of a loopback connection, in plain POSIX sockets: a listener on
// 127.0.0.1 that the test starts, and the connections it accepts. Every wait
// has a deadline, so that a missing event fails the test instead of hanging it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

namespace kestrune::testing {

// An owned file descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor() { Close(); }

    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Close();

private:
    int fd_ = -1;
};

class LoopbackPeer {
public:
    explicit LoopbackPeer(Descriptor connection) : connection_(std::move(connection)) {}

    // Sends all of `bytes`, waiting for room as long as the deadline allows.
    bool SendAll(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Reads until `count` bytes have come, the connection ends, or the deadline passes.
    std::string Receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the end of the connection: "eof", "reset", or "timeout".
    std::string WaitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // An orderly close.
    void Close() { connection_.Close(); }
    // An abortive close: linger on with a time of 0 sends a reset.
    void Reset();

private:
    Descriptor connection_;
};

class LoopbackListener {
public:
    // Listens on 127.0.0.1 at `port`, or at a free port for 0.
    explicit LoopbackListener(std::uint16_t port = 0);
    std::uint16_t Port() const { return port_; }
    // The next connection, or nothing when none came before the deadline.
    std::optional<LoopbackPeer> Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void Close() { listener_.Close(); }

private:
    Descriptor listener_;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens: connecting there is refused.
std::uint16_t RefusingPort();

}  // namespace kestrune::testing
