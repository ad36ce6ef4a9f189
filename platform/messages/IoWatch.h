#pragma once
// Watching a file descriptor from the calling thread's message loop.
//
// The loop waits on one epoll set that holds its timers, its wake-up for posted
// messages and every watched descriptor. When a watched descriptor becomes
// ready, the loop calls the watch's callback during its poll phase (inside
// GetMessageA, PeekMessageA or WaitMessage) on the owning thread; the callback
// typically posts a message. A watch never owns its descriptor.

#include <cstdint>
#include <functional>

namespace kestrune {

namespace IoEvent {
inline constexpr unsigned Readable = 1u << 0;
inline constexpr unsigned Writable = 1u << 1;
inline constexpr unsigned PeerClosed = 1u << 2;  // the peer shut down its sending side
inline constexpr unsigned Error = 1u << 3;       // reported whatever the interest
inline constexpr unsigned HangUp = 1u << 4;      // reported whatever the interest
}  // namespace IoEvent

class IoWatch {
public:
    using Callback = std::function<void(unsigned events)>;

    // Registers `fd` with the calling thread's loop, with no interest yet.
    IoWatch(int fd, Callback callback);
    ~IoWatch();
    IoWatch(const IoWatch&) = delete;
    IoWatch& operator=(const IoWatch&) = delete;

    // Level-triggered interest: a mask of Readable, Writable and PeerClosed.
    // The callback may change the interest, or destroy the watch, safely.
    void SetInterest(unsigned events);
    unsigned Interest() const { return interest_; }
    int Fd() const { return fd_; }

private:
    int fd_;
    unsigned interest_ = 0;
    std::uint64_t token_;
};

// The calling thread's pollable loop descriptor: readable whenever the thread's
// queue may have work (a posted message, a due timer, a ready watch). Another
// event loop (the widget toolkit's) watches it and then pumps the queue with
// PeekMessageA until it is empty.
int MessageLoopFd();

}  // namespace kestrune
