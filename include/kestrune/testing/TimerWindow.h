// SPDX-License-Identifier: MIT
#pragma once
// A timer component's tick, posted by a test instead of waited for.

#include <kestrune/messages/Message.h>

namespace kestrune {
class TKestruneTimerComponent;
}

namespace kestrune::testing {

// Whether the component's timer is on.
bool TimerRunning(const TKestruneTimerComponent& component);
// Posts one WM_TIMER for the component's timer to its hidden window, as the
// message queue does when the timer is due.
void PostTimerTick(const TKestruneTimerComponent& component);
// The same for another timer of the component's window, by its id.
void PostTimerTick(const TKestruneTimerComponent& component, UINT_PTR id);

}  // namespace kestrune::testing
