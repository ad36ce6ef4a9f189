// SPDX-License-Identifier: MIT
#pragma once
// The thread's messages pumped by Qt's event loop, which watches the loop
// descriptor (MessageLoopFd) as the demo program and the monitor do.

#include <chrono>
#include <cstdint>
#include <functional>

#include "bench/Contender.h"

namespace kestrune::bench {

// Qt's sockets and event loop need an application object; the benchmark
// makes one the first time a Qt figure is taken.
void EnsureQtApplication();
// Destroys that object, if one was made, while Qt's libraries are whole.
// They tear their own objects down in exit handlers, in the reverse order of
// their making, and some are made after the application (Qt Network's, once
// a socket has been used): an application left to a static's destructor
// goes after them, and its destroyed() signal reaches objects that are gone.
void EndQtApplication();

// As OnThreadOfItsOwn, on a thread that Qt knows (a QThread), which its
// notifiers and timers need.
Outcome OnQtThreadOfItsOwn(const std::function<Outcome()>& work);

// As PumpMessagesUntil, with Qt's event loop waiting.
bool PumpThroughQtUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// The same, through the Qt adapter that the library ships (QtMessageLoop).
bool PumpThroughQtAdapterUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Qt's own floor for round trips: a QSocketNotifier on a non-blocking
// socket, `recv` and `send` in its handler, the loop pumped as for the
// adapter, on a Qt thread of its own. No message loop of this library runs.
Outcome QtNotifierTrips(std::uint16_t port, int count);

}  // namespace kestrune::bench
