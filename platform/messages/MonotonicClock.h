// SPDX-License-Identifier: MIT
#pragma once
// The clock that timers run on. It reads CLOCK_MONOTONIC directly, the clock
// the loop's timerfd is armed on, so that a deadline computed here and the
// moment the kernel wakes the loop for it agree to the nanosecond.

#include <chrono>
#include <cstdint>

namespace kestrune {

struct MonotonicClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<MonotonicClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

// Milliseconds on the monotonic clock, wrapping at 2^32 like a tick count.
std::uint32_t MonotonicTickMs() noexcept;

}  // namespace kestrune
