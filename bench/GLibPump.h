// SPDX-License-Identifier: MIT
#pragma once
// The thread's messages pumped by a GLib main context, through the GLib
// adapter that the library ships (GLibMessageLoop).

#include <chrono>
#include <functional>

namespace kestrune::bench {

// As PumpMessagesUntil, with a GLib main context of the thread's own waiting.
bool PumpThroughGLibUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace kestrune::bench
