#pragma once
// The process-wide budget of live timers, shared by every thread's queue.

#include <cstddef>

namespace kestrune {

// Takes one slot; false when the live-timer limit is reached.
bool AcquireTimerSlot();
void ReleaseTimerSlots(std::size_t count);

}  // namespace kestrune
