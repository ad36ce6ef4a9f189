// SPDX-License-Identifier: MIT
#pragma once
// One window timer as the thread's timer queue keeps it.

#include <cstddef>
#include <cstdint>

#include <kestrune/messages/Message.h>
#include "platform/messages/MonotonicClock.h"

namespace kestrune {

struct Timer {
    HWND window = 0;
    UINT_PTR id = 0;
    MonotonicClock::duration period{};
    TIMERPROC callback = nullptr;

    MonotonicClock::time_point deadline{};
    // Orders timers with equal deadlines by when they were scheduled.
    std::uint64_t sequence = 0;
    // Identifies one SetTimer call; a due-list entry from an earlier call of
    // the same (window, id) carries an older value and is ignored.
    std::uint64_t generation = 0;
    // A tick is waiting to be taken; at most one per timer.
    bool due = false;
    // Position in the timer heap, kept up to date by the heap.
    std::size_t heapIndex = 0;
};

}  // namespace kestrune
