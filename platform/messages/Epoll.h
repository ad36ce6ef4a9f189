// SPDX-License-Identifier: MIT
#pragma once
// The thread's epoll set. Each registration carries a 64-bit token chosen by
// the caller rather than a pointer, so that an event for a registration that
// went away earlier in the same batch can be recognised and skipped.

#include <sys/epoll.h>

#include <cstdint>
#include <span>

#include "platform/messages/UniqueFd.h"

namespace kestrune {

class Epoll {
public:
    // Throws std::system_error when the kernel refuses a new epoll set.
    Epoll();

    int Fd() const { return epoll_.Get(); }

    // Each returns 0 or the errno of the failure.
    int Add(int fd, std::uint32_t events, std::uint64_t token);
    int Modify(int fd, std::uint32_t events, std::uint64_t token);
    int Remove(int fd);

    // Waits at most `timeoutMs` (-1: without limit) and returns the number of
    // ready entries; 0 also when a signal interrupted the wait. Throws
    // std::system_error when the set cannot be waited on.
    std::size_t Wait(std::span<epoll_event> ready, int timeoutMs);

private:
    UniqueFd epoll_;
};

}  // namespace kestrune
