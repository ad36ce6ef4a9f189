// SPDX-License-Identifier: MIT
#include "platform/messages/TimerQueue.h"

#include "platform/messages/TimerLimit.h"

namespace kestrune {

// Owns the timers in per-window maps, while a heap of pointers into those maps orders them by
// deadline. Expire moves passed deadlines forward and notes each newly due timer in the due list,
// from which TakeDue later makes ticks. Killing or restarting a timer leaves its due entry behind,
// and TakeDue drops it by comparing generations. Each timer holds one process-wide slot until it
// is killed or the queue is destroyed.
TimerQueue::~TimerQueue() {
    ReleaseTimerSlots(count_);
}

Timer* TimerQueue::Find(HWND window, UINT_PTR id) {
    const auto windowTimers = timers_.find(window);
    if (windowTimers == timers_.end()) {
        return nullptr;
    }
    const auto timer = windowTimers->second.find(id);
    return timer == windowTimers->second.end() ? nullptr : &timer->second;
}

bool TimerQueue::Set(HWND window, UINT_PTR id, MonotonicClock::duration period, TIMERPROC callback,
                     MonotonicClock::time_point now) {
    // A restart reuses the existing timer and its slot, so it succeeds even when the limit is
    // reached.
    Timer* timer = Find(window, id);
    const bool isNew = timer == nullptr;
    if (isNew) {
        if (!AcquireTimerSlot()) {
            return false;
        }
        timer = &timers_[window][id];
        timer->window = window;
        timer->id = id;
        ++count_;
    }
    timer->period = period;
    timer->callback = callback;
    timer->deadline = now + period;
    timer->sequence = nextSequence_++;
    // A fresh generation orphans any due-list entry of the replaced timer.
    timer->generation = timer->sequence;
    timer->due = false;
    // A new timer has no place in the heap yet, so its heapIndex means nothing until Push sets it.
    if (isNew) {
        heap_.Push(*timer);
    } else {
        heap_.Update(*timer);
    }
    return true;
}

// The heap reads heapIndex from the timer and points at it, so it must let go before the map
// destroys the timer.
void TimerQueue::Erase(WindowTimers& windowTimers, WindowTimers::iterator timer) {
    heap_.Remove(timer->second);
    windowTimers.erase(timer);
    --count_;
    ReleaseTimerSlots(1);
}

bool TimerQueue::Kill(HWND window, UINT_PTR id) {
    const auto windowTimers = timers_.find(window);
    if (windowTimers == timers_.end()) {
        return false;
    }
    const auto timer = windowTimers->second.find(id);
    if (timer == windowTimers->second.end()) {
        return false;
    }
    Erase(windowTimers->second, timer);
    if (windowTimers->second.empty()) {
        timers_.erase(windowTimers);
    }
    return true;
}

void TimerQueue::KillAll(HWND window) {
    const auto windowTimers = timers_.find(window);
    if (windowTimers == timers_.end()) {
        return;
    }
    for (auto& [id, timer] : windowTimers->second) {
        heap_.Remove(timer);
    }
    const std::size_t killed = windowTimers->second.size();
    timers_.erase(windowTimers);
    count_ -= killed;
    ReleaseTimerSlots(killed);
}

void TimerQueue::Expire(MonotonicClock::time_point now) {
    while (Timer* timer = heap_.Top()) {
        if (timer->deadline > now) {
            break;
        }
        if (!timer->due) {
            timer->due = true;
            dueList_.push_back({timer->window, timer->id, timer->generation});
        }
        // The next deadline follows from this one, not from now, so that the
        // period does not drift. Periods the thread missed while busy are
        // skipped: they would only raise a flag that is already raised.
        auto next = timer->deadline + timer->period;
        // With deadline 100, period 10 and now 135, next starts at 110; 25 / 10 + 1 gives 3
        // periods, so it becomes 140. The added one puts the deadline strictly after now even when
        // next equals now, which lets the loop end.
        if (next <= now) {
            next += ((now - next) / timer->period + 1) * timer->period;
        }
        timer->deadline = next;
        timer->sequence = nextSequence_++;
        heap_.Update(*timer);
    }
}

std::optional<MonotonicClock::time_point> TimerQueue::NextDeadline() const {
    if (const Timer* timer = heap_.Top()) {
        return timer->deadline;
    }
    return std::nullopt;
}

std::optional<TimerTick> TimerQueue::TakeDue(Removal removal) {
    while (!dueList_.empty()) {
        const DueEntry entry = dueList_.front();
        Timer* timer = Find(entry.window, entry.id);
        if (timer == nullptr || timer->generation != entry.generation || !timer->due) {
            dueList_.pop_front();
            continue;
        }
        TimerTick tick{timer->window, timer->id, TokenFor(timer->callback)};
        // With Keep both flag and entry stay, so the next call finds the same tick again.
        if (removal == Removal::Remove) {
            timer->due = false;
            dueList_.pop_front();
        }
        return tick;
    }
    return std::nullopt;
}

// The first distinct callback gets token 1 and is stored at index 0, which leaves 0 free to mean
// no callback.
LPARAM TimerQueue::TokenFor(TIMERPROC callback) {
    if (callback == nullptr) {
        return 0;
    }
    const auto known = callbackTokens_.find(callback);
    if (known != callbackTokens_.end()) {
        return known->second;
    }
    callbacks_.push_back(callback);
    const auto token = static_cast<LPARAM>(callbacks_.size());
    callbackTokens_.emplace(callback, token);
    return token;
}

TIMERPROC TimerQueue::CallbackFor(LPARAM token) const {
    if (token <= 0 || static_cast<std::size_t>(token) > callbacks_.size()) {
        return nullptr;
    }
    return callbacks_[static_cast<std::size_t>(token) - 1];
}

}  // namespace kestrune
