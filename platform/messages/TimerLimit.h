// SPDX-License-Identifier: MIT
#pragma once
// The process-wide budget of live timers, shared by every thread's queue.

#include <cstddef>

namespace kestrune {

// Limit on live timers per process (default 10000); tests lower it.
void SetTimerLimit(std::size_t limit);
std::size_t TimerLimit();
std::size_t LiveTimerCount();

// Takes one slot; false when the live-timer limit is reached.
bool AcquireTimerSlot();
void ReleaseTimerSlots(std::size_t count);

}  // namespace kestrune
