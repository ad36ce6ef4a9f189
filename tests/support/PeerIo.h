// SPDX-License-Identifier: MIT
#pragma once
// Plain POSIX I/O on the test's own end of a loopback connection. Every wait
// has a deadline, so that a missing event fails the test instead of hanging it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/messages/UniqueFd.h"

namespace kestrune::testing {

// Waits until `fd` is ready for `events` (poll's flags); false when the
// deadline passes first.
bool WaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline);

// Sends all of `bytes`, waiting for room as long as the deadline allows.
// Raises no SIGPIPE when the other end has gone.
bool SendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout);

// Reads until `count` bytes have come, the connection ends, or the deadline passes.
std::string ReceiveUpTo(int fd, std::size_t count, std::chrono::milliseconds timeout);

// Closes abortively: a linger time of 0 makes close send a reset instead of
// an orderly end. Throws std::system_error when the option cannot be set.
void CloseWithReset(UniqueFd& connection);

}  // namespace kestrune::testing
