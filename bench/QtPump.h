// SPDX-License-Identifier: MIT
#pragma once
// The thread's messages pumped by Qt's event loop, which watches the loop
// descriptor (MessageLoopFd) as the demo program and the monitor do.

#include <chrono>
#include <functional>

namespace kestrune::bench {

// Qt's sockets and event loop need an application object; the benchmark
// makes one the first time a Qt figure is taken.
void EnsureQtApplication();

// As PumpMessagesUntil, with Qt's event loop waiting.
bool PumpThroughQtUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace kestrune::bench
