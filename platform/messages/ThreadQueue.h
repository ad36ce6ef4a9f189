// SPDX-License-Identifier: MIT
#pragma once
// The message queue of one thread: its windows, its posted messages, its quit
// request, its timers and its descriptor watches, all waited on through one
// epoll set.
//
// Each thread gets its own queue on first use; it is destroyed when the thread
// ends. Code that runs later (static destructors after main returns) finds no
// queue and must treat every call as a no-op: Existing() answers null then
// and Current() does not bring the queue back.

#include <cstddef>
#include <cstdint>
#include <deque>

#include <kestrune/messages/Message.h>
#include "platform/messages/Epoll.h"
#include "platform/messages/TimerFd.h"
#include "platform/messages/TimerQueue.h"
#include "platform/messages/WakeupFd.h"
#include "platform/messages/WatchRegistry.h"
#include "platform/messages/WindowTable.h"

namespace kestrune {

// Block waits in the kernel until there is a message; Return looks at the
// descriptors once without waiting; Queued gives only what the queue already
// holds and looks at the descriptors no more often than fairness asks, for a
// loop that has just looked (or waited) and would otherwise look again for
// every message it handles.
enum class Waiting { Return, Block, Queued };

class ThreadQueue {
public:
    // The calling thread's queue, created on first use; null once the thread's
    // queue has been destroyed. Throws std::system_error when the queue's
    // descriptors cannot be created.
    static ThreadQueue* Current();
    // The calling thread's queue if it exists; never creates one.
    static ThreadQueue* Existing();

    ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    // The loop descriptor, for a loop that waits on it from outside. It
    // shows the epoll set, not the ring: such a loop first has the thread's
    // receives go through readiness (StopReceivingThroughLoop).
    int LoopFd() const { return epoll_.Fd(); }
    // For such a loop: work that the descriptor may not show, and the
    // deadline at which it turns readable for a timer.
    bool HasWaitingWork() const { return HasWork(); }
    std::optional<MonotonicClock::time_point> NextTimerDeadline() const { return timers_.NextDeadline(); }

    WindowTable& Windows() { return windows_; }
    WatchRegistry& Watches() { return watches_; }

    bool Post(const MSG& message);
    void RequestQuit(int exitCode);

    // Finds the next message to give: posted messages first, then the quit
    // request, then timer ticks. With Waiting::Block it waits until there is
    // one; Removal::Keep leaves it in the queue.
    bool Next(MSG& message, Removal removal, Waiting waiting);

    bool SetTimer(HWND window, UINT_PTR id, MonotonicClock::duration period, TIMERPROC callback);
    bool KillTimer(HWND window, UINT_PTR id);
    void KillTimers(HWND window);
    TIMERPROC TimerCallback(LPARAM token) const { return timers_.CallbackFor(token); }

private:
    bool HasWork() const;
    void Poll(Waiting waiting);
    bool TakePosted(MSG& message, Removal removal);
    bool TakeQuit(MSG& message, Removal removal);
    bool TakeTimerTick(MSG& message, Removal removal);
    void RearmTimerFd() { timerFd_.ArmFor(timers_.NextDeadline()); }

    // Declared first so that they are closed last, after everything that
    // refers to them.
    Epoll epoll_;
    WakeupFd wakeup_;
    TimerFd timerFd_;

    WatchRegistry watches_{epoll_};
    TimerQueue timers_;
    WindowTable windows_;

    std::deque<MSG> posted_;
    std::size_t takenSincePoll_ = 0;
    // Watch callbacks are running: the get that polled takes what they post.
    int notifyingWatches_ = 0;
    bool quitRequested_ = false;
    int quitCode_ = 0;
};

}  // namespace kestrune
