// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

namespace kestrune::bench {

// Handles the thread's messages until `done` holds. Returns false when the
// deadline passes first: a measurement that hangs fails instead of blocking.
bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace kestrune::bench
