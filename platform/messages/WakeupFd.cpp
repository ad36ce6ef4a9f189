// SPDX-License-Identifier: MIT
#include "platform/messages/WakeupFd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace kestrune {

WakeupFd::WakeupFd() : eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!eventFd_.Valid()) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

void WakeupFd::Signal() {
    const std::uint64_t one = 1;
    // Fails only when the counter is near overflow, and then it is readable anyway.
    [[maybe_unused]] const auto written = ::write(eventFd_.Get(), &one, sizeof one);
}

void WakeupFd::Drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(eventFd_.Get(), &count, sizeof count);
}

}  // namespace kestrune
