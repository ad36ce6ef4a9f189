// SPDX-License-Identifier: MIT
#pragma once
// An eventfd that makes the thread's epoll set readable on request: the way a
// posted message or a quit request becomes visible to whoever waits on the
// loop descriptor.

#include "platform/messages/UniqueFd.h"

namespace kestrune {

class WakeupFd {
public:
    // Throws std::system_error when no eventfd can be had.
    WakeupFd();

    int Fd() const { return eventFd_.Get(); }
    void Signal();
    void Drain();

private:
    UniqueFd eventFd_;
};

}  // namespace kestrune
