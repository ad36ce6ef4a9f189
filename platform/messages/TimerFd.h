// SPDX-License-Identifier: MIT
#pragma once
// One timerfd, armed to the earliest timer deadline of the thread, so that a
// waiting loop wakes exactly when the next timer falls due and not before.

#include <optional>

#include "platform/messages/MonotonicClock.h"
#include "platform/messages/UniqueFd.h"

namespace kestrune {

class TimerFd {
public:
    // Throws std::system_error when no timerfd can be had.
    TimerFd();

    int Fd() const { return timerFd_.Get(); }
    // Arms the timer for `deadline`, or disarms it for none. Costs a system
    // call only when the deadline differs from the one already set.
    void ArmFor(std::optional<MonotonicClock::time_point> deadline);
    // Clears the readable state after an expiry.
    void Drain();

private:
    UniqueFd timerFd_;
    std::optional<MonotonicClock::time_point> armedFor_;
};

}  // namespace kestrune
