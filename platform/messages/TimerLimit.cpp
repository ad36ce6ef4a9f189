// SPDX-License-Identifier: MIT
#include "platform/messages/TimerLimit.h"

#include <atomic>

namespace kestrune {
namespace {

// Windows allows about this many user objects per process.
constexpr std::size_t kDefaultTimerLimit = 10000;

// Counts live timers across all threads with atomics, refusing a new slot once the limit is
// reached.
std::atomic<std::size_t> timerLimit{kDefaultTimerLimit};
std::atomic<std::size_t> liveTimers{0};

}  // namespace

// A failed exchange reloads the count and tests the limit again, so threads racing for the last
// slot cannot both get it.
bool AcquireTimerSlot() {
    std::size_t live = liveTimers.load(std::memory_order_relaxed);
    do {
        if (live >= timerLimit.load(std::memory_order_relaxed)) {
            return false;
        }
    } while (!liveTimers.compare_exchange_weak(live, live + 1, std::memory_order_relaxed));
    return true;
}

void ReleaseTimerSlots(std::size_t count) {
    liveTimers.fetch_sub(count, std::memory_order_relaxed);
}

// Lowering the limit below the live count ends no timer; new slots are refused until enough are
// released.
void SetTimerLimit(std::size_t limit) {
    timerLimit.store(limit, std::memory_order_relaxed);
}

std::size_t TimerLimit() {
    return timerLimit.load(std::memory_order_relaxed);
}

std::size_t LiveTimerCount() {
    return liveTimers.load(std::memory_order_relaxed);
}

}  // namespace kestrune
