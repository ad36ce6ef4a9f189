// SPDX-License-Identifier: MIT
#pragma once
// Watching a file descriptor from the calling thread's message loop.
//
// The loop waits on one epoll set that holds its timers, its wake-up for posted
// messages and every watched descriptor. When a watched descriptor becomes
// ready, the loop calls the watch's callback during its poll phase (inside
// GetMessageA, PeekMessageA or WaitMessage) on the owning thread; the callback
// typically posts a message. A watch never owns its descriptor.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include <kestrune/messages/OutsideLoop.h>

namespace kestrune {

namespace IoEvent {
inline constexpr unsigned Readable = 1u << 0;
inline constexpr unsigned Writable = 1u << 1;
inline constexpr unsigned PeerClosed = 1u << 2;  // the peer shut down its sending side
inline constexpr unsigned Error = 1u << 3;       // reported whatever the interest
inline constexpr unsigned HangUp = 1u << 4;      // reported whatever the interest
// Interest only: report each change of readiness once instead of for as long
// as it holds. The owner then keeps in mind what it was told, and the
// registration never has to change while the descriptor lives.
inline constexpr unsigned EdgeTriggered = 1u << 5;
// Reported alone, to a watch that asked for it with CallBeforeNextPoll().
inline constexpr unsigned Deferred = 1u << 6;
}  // namespace IoEvent

// What a receive through the loop got: bytes (valid during the callback only),
// 0 for the end of the stream, or -errno.
struct LoopReceipt {
    int result = 0;
    std::span<const std::byte> bytes;
};

class IoWatch {
public:
    // Either readiness (`events`, and no receipt) or the end of a receive
    // asked for with ReceiveThroughLoop() (no events, and what it got).
    using Callback = std::function<void(unsigned events, const LoopReceipt* received)>;

    // Registers `fd` with the calling thread's loop, with no interest yet.
    IoWatch(int fd, Callback callback);
    ~IoWatch();
    IoWatch(const IoWatch&) = delete;
    IoWatch& operator=(const IoWatch&) = delete;

    // Interest: a mask of Readable, Writable and PeerClosed, level-triggered
    // unless EdgeTriggered is added. The callback may change the interest, or
    // destroy the watch, safely. Setting the interest again re-arms an
    // edge-triggered watch: readiness that already holds is reported anew.
    void SetInterest(unsigned events);
    // For a watch whose descriptor is closed right after the watch goes:
    // closing takes the descriptor out of the loop's set, so the watch leaves
    // without asking the kernel. Events already collected for it are dropped.
    void LeaveWithDescriptor() { leaveWithDescriptor_ = true; }
    // Has the loop call back with IoEvent::Deferred before it next looks at
    // the kernel, for work that may wait until then (and may turn out not to
    // be needed by then). A watch that is gone by then is not called. False
    // when the calling thread's loop does not hold this watch: nothing will
    // call back, and the work is the caller's to do now.
    bool CallBeforeNextPoll();
    // Has the loop receive up to `maxLength` bytes as they arrive, in the same
    // system call that waits (io_uring), and call back with what it got. One
    // receive at a time; it ends, cancelled, when the watch goes. False when
    // the loop cannot: no ring on this kernel, a loop that another event loop
    // waits on (ReceiveThroughReadinessOnly), or another thread's loop.
    bool ReceiveThroughLoop(std::size_t maxLength);
    // Whether a receive asked for with ReceiveThroughLoop() is still pending
    // in the calling thread's loop.
    bool ReceivePending() const;
    // Lets the loop's ring finish what the kernel can finish now: a receive
    // that is still pending afterwards found nothing to read.
    void SettleReceives();
    // Whether the calling thread's loop holds this watch.
    bool HeldHere() const;
    // For a watch destroyed on a thread other than its loop's: that loop
    // forgets it before it next reports anything, and cancels its receive.
    void Abandon();
    unsigned Interest() const { return interest_; }
    int Fd() const { return fd_; }

private:
    int fd_;
    unsigned char interest_ = 0;  // IoEvent bits
    bool leaveWithDescriptor_ = false;
    std::uint64_t token_;
};

}  // namespace kestrune
