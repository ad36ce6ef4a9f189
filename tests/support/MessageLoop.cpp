// SPDX-License-Identifier: MIT
#include "tests/support/MessageLoop.h"

#include <utility>

#include <kestrune/messages/WinUser.h>
#include "platform/messages/TimerLimit.h"
#include "platform/messages/WindowTable.h"

namespace kestrune::testing {

namespace {

// Pumps the calling thread's queue for tests and builds small helpers on message windows of their
// own. RunUntil bounds its loop with a Watchdog, whose timer message wakes a blocked wait.
// TaskPoster pairs a queue of functions with posted messages, and LiveHandleCounts compares the
// window and timer counts with those at its construction.
constexpr UINT RunTaskMessage = WM_USER + 0x100;

}  // namespace

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The watchdog's tick also wakes a wait that no other message would end;
    // the clock covers a flood of posted messages, which keeps the tick from
    // ever coming out of the queue.
    const Watchdog watchdog(timeout, [] {});
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (watchdog.Expired() || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        MSG msg;
        if (!PeekMessageA(msg, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        DispatchMessageA(msg);
    }
    return true;
}

void DrainMessages() {
    MSG msg;
    // Messages posted by a handler are taken too, so a handler that posts anew each time would
    // keep this from returning.
    while (PeekMessageA(msg, PM_REMOVE)) {
        DispatchMessageA(msg);
    }
}

TaskPoster::TaskPoster()
    : window_(AllocateHWnd([this](TMessage& message) {
          if (message.Msg == WM_TIMER && onTimer) {
              onTimer();
          }
          if (message.Msg != RunTaskMessage || tasks_.empty()) {
              return;
          }
          // Moved out and popped before it runs, since the task may post more or run a nested loop
          // that takes the next one.
          std::function<void()> task = std::move(tasks_.front());
          tasks_.pop_front();
          task();
      })) {}

TaskPoster::~TaskPoster() {
    DeallocateHWnd(window_);
}

void TaskPoster::Post(std::function<void()> task) {
    tasks_.push_back(std::move(task));
    PostMessageA(window_, RunTaskMessage, 0, 0);
}

Watchdog::Watchdog(std::chrono::milliseconds timeout, std::function<void()> onExpiry)
    : onExpiry_(std::move(onExpiry)), window_(AllocateHWnd([this](TMessage& message) {
          if (message.Msg != WM_TIMER || expired_) {
              return;
          }
          // Set before the callback, so that a tick dispatched by a nested loop inside it cannot
          // run it twice.
          expired_ = true;
          KillTimer(window_, 1);
          onExpiry_();
      })) {
    SetTimer(window_, 1, static_cast<UINT>(timeout.count()));
}

Watchdog::~Watchdog() {
    DeallocateHWnd(window_);
}

LiveHandleCounts::LiveHandleCounts() : windows_(LiveWindowCount()), timers_(LiveTimerCount()) {}

bool LiveHandleCounts::Unchanged() const {
    return LiveWindowCount() == windows_ && LiveTimerCount() == timers_;
}

std::ptrdiff_t LiveHandleCounts::ExtraTimers() const {
    // Signed, so that fewer timers than at the start give a negative number: 3 now against 5 gives
    // -2.
    return static_cast<std::ptrdiff_t>(LiveTimerCount()) - static_cast<std::ptrdiff_t>(timers_);
}

}  // namespace kestrune::testing
