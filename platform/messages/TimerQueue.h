// SPDX-License-Identifier: MIT
#pragma once
// The window timers of one thread: which timers exist, when each falls due
// next, and which of them have a tick waiting to be taken.
//
// Ticks are not queued as they fall due. A due timer only raises its "due"
// flag and joins the due list once; the tick message is made when the queue
// is read. A thread that was busy for many periods therefore gets one tick,
// not a burst, exactly as a Windows message queue behaves.

#include <cstddef>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include <kestrune/messages/Message.h>
#include "platform/messages/MonotonicClock.h"
#include "platform/messages/Timer.h"
#include "platform/messages/TimerHeap.h"

namespace kestrune {

// A tick taken from (or looked at in) the due list.
struct TimerTick {
    HWND window = 0;
    UINT_PTR id = 0;
    // 0 without a TIMERPROC; otherwise the token that CallbackFor() resolves.
    LPARAM callbackToken = 0;
};

// Whether taking a message out of the queue removes it or only looks at it.
enum class Removal { Keep, Remove };

class TimerQueue {
public:
    TimerQueue() = default;
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Starts timer (window, id), or restarts it from `now` with the new
    // period and callback. False when a new timer would exceed the
    // process-wide limit.
    bool Set(HWND window, UINT_PTR id, MonotonicClock::duration period, TIMERPROC callback,
             MonotonicClock::time_point now);
    bool Kill(HWND window, UINT_PTR id);
    void KillAll(HWND window);

    // Marks every timer whose deadline has passed as due and schedules its
    // next deadline.
    void Expire(MonotonicClock::time_point now);
    std::optional<MonotonicClock::time_point> NextDeadline() const;

    // The oldest waiting tick, if any. Entries left behind by killed or
    // replaced timers are discarded on the way.
    std::optional<TimerTick> TakeDue(Removal removal);
    // True when the due list holds entries; some may turn out to be stale.
    bool MayHaveDue() const { return !dueList_.empty(); }

    TIMERPROC CallbackFor(LPARAM token) const;

private:
    struct DueEntry {
        HWND window;
        UINT_PTR id;
        std::uint64_t generation;
    };
    using WindowTimers = std::unordered_map<UINT_PTR, Timer>;

    Timer* Find(HWND window, UINT_PTR id);
    void Erase(WindowTimers& windowTimers, WindowTimers::iterator timer);
    LPARAM TokenFor(TIMERPROC callback);

    // Timers grouped by window, so that a window's timers go with it without
    // a search. unordered_map keeps its elements in place, which lets the
    // heap point at them.
    std::unordered_map<HWND, WindowTimers> timers_;
    TimerHeap heap_;
    std::deque<DueEntry> dueList_;
    std::size_t count_ = 0;
    std::uint64_t nextSequence_ = 1;

    // A tick message can only carry 32 bits, so a TIMERPROC travels as its
    // index here plus one. The list only grows: it holds each distinct
    // callback function once, and a tick already taken must still find its
    // callback after the timer is gone.
    std::vector<TIMERPROC> callbacks_;
    std::unordered_map<TIMERPROC, LPARAM> callbackTokens_;
};

}  // namespace kestrune
