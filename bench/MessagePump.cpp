// SPDX-License-Identifier: MIT
#include "bench/MessagePump.h"

#include <kestrune/application/Application.h>
#include <kestrune/messages/WinUser.h>

namespace kestrune::bench {

namespace {

// A timer that wakes the loop now and then, so that the deadline is seen even
// when nothing else happens.
class WakeUps {
public:
    WakeUps() : window_(AllocateHWnd([](TMessage&) {})) { SetTimer(window_, 1, 100); }
    ~WakeUps() { DeallocateHWnd(window_); }
    WakeUps(const WakeUps&) = delete;
    WakeUps& operator=(const WakeUps&) = delete;

private:
    HWND window_;
};

}  // namespace

bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const WakeUps wakeUps;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        Application().HandleMessage();
    }
    return true;
}

}  // namespace kestrune::bench
