// SPDX-License-Identifier: MIT
#pragma once
// Driving the calling thread's message queue from a test, with a deadline so
// that a hang fails the test instead of blocking it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

#include <kestrune/messages/Message.h>

namespace kestrune::testing {

using namespace std::chrono_literals;

// Dispatches messages, waiting for them, until `done` holds (checked before
// each wait and after each message) or `timeout` has passed. Returns whether
// `done` held. A wait ends only for a message (a watch callback posts one, for
// instance) or at the timeout.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);

// Dispatches every message that is pending now or becomes pending while
// doing so (due timer ticks included); returns when the queue is empty.
void DrainMessages();

// Runs functions later, from the message loop, in the order they were posted:
// a test's way to act while a component waits inside a nested loop. Timers
// set on its window run `onTimer`.
class TaskPoster {
public:
    TaskPoster();
    ~TaskPoster();
    TaskPoster(const TaskPoster&) = delete;
    TaskPoster& operator=(const TaskPoster&) = delete;

    void Post(std::function<void()> task);
    HWND Window() const { return window_; }

    std::function<void()> onTimer;

private:
    HWND window_ = 0;
    std::deque<std::function<void()>> tasks_;
};

// Calls `onExpiry` from the message loop once `timeout` has passed, unless
// destroyed before: ends a nested wait that would otherwise block a test.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds timeout, std::function<void()> onExpiry);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    bool Expired() const { return expired_; }

private:
    std::function<void()> onExpiry_;
    HWND window_ = 0;
    bool expired_ = false;
};

// The live windows and timers of the process when it was made; Unchanged()
// tells whether they are the same number again.
class LiveHandleCounts {
public:
    LiveHandleCounts();
    bool Unchanged() const;
    std::ptrdiff_t ExtraTimers() const;

private:
    std::size_t windows_;
    std::size_t timers_;
};

}  // namespace kestrune::testing
