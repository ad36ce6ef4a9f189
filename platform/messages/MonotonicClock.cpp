// SPDX-License-Identifier: MIT
#include "platform/messages/MonotonicClock.h"

#include <time.h>

namespace kestrune {

MonotonicClock::time_point MonotonicClock::now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

std::uint32_t MonotonicTickMs() noexcept {
    const auto sinceBoot = MonotonicClock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot).count();
    // Keeps the low 32 bits: 4294967301 ms becomes 5. Unsigned subtraction of two ticks still
    // gives the elapsed time across one wrap, if less than 2^32 ms passed.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

}  // namespace kestrune
