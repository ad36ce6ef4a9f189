// SPDX-License-Identifier: MIT
#include "platform/messages/TimerFd.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace kestrune {

TimerFd::TimerFd() : timerFd_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (!timerFd_.Valid()) {
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
    }
}

void TimerFd::ArmFor(std::optional<MonotonicClock::time_point> deadline) {
    if (deadline == armedFor_) {
        return;
    }
    itimerspec setting{};
    if (deadline) {
        const auto sinceBoot = deadline->time_since_epoch().count();
        setting.it_value.tv_sec = static_cast<time_t>(sinceBoot / 1'000'000'000);
        setting.it_value.tv_nsec = static_cast<long>(sinceBoot % 1'000'000'000);
        // An all-zero value would disarm instead of firing at once.
        if (setting.it_value.tv_sec <= 0 && setting.it_value.tv_nsec <= 0) {
            setting.it_value.tv_nsec = 1;
        }
    }
    // Re-arming also clears an expiry not yet read, so a stale one cannot
    // wake the loop early.
    if (::timerfd_settime(timerFd_.Get(), TFD_TIMER_ABSTIME, &setting, nullptr) == 0) {
        armedFor_ = deadline;
    }
}

void TimerFd::Drain() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] const auto read = ::read(timerFd_.Get(), &expirations, sizeof expirations);
    // A one-shot timer that has fired is no longer armed for anything, so
    // the next ArmFor() must arm it even for the same deadline.
    armedFor_.reset();
}

}  // namespace kestrune
