// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// A timer component's tick, posted by a test instead of waited for.

#include <kestrune/messages/Message.h>

namespace kestrune {
class TKestruneTimerComponent;
}

namespace kestrune::testing {

/// Whether the component's timer is on.
/// \param component the component.
/// \return whether its timer runs.
bool TimerRunning(const TKestruneTimerComponent& component);
/// Posts one WM_TIMER for the component's timer to its hidden window, as the
/// message queue does when the timer is due.
/// \param component the component.
void PostTimerTick(const TKestruneTimerComponent& component);
/// Posts one WM_TIMER for another timer of the component's window, by its id.
/// \param component the component.
/// \param id the timer's id on its hidden window.
void PostTimerTick(const TKestruneTimerComponent& component, UINT_PTR id);

}  // namespace kestrune::testing
