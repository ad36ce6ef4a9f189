// SPDX-License-Identifier: MIT
#pragma once
// The raw contenders' wait: epoll_wait for one event, begun again when a
// signal cuts it short (the bench's child processes and Qt's own handlers
// deliver some), so that only a real time-out or error ends a run.

#include <sys/epoll.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrune::bench {

// Throws, naming a time-out or the error, unless an event came.
inline void WaitForOne(int poller, epoll_event& ready, int timeoutMs) {
    int count = 0;
    do {
        count = ::epoll_wait(poller, &ready, 1, timeoutMs);
    } while (count < 0 && errno == EINTR);
    if (count == 0) {
        throw std::runtime_error("timed out");
    }
    if (count < 0) {
        throw std::runtime_error(std::string("epoll_wait failed: ") + std::strerror(errno));
    }
}

}  // namespace kestrune::bench
