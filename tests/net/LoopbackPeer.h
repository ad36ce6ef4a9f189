// SPDX-License-Identifier: MIT
#pragma once
// The far end of a loopback connection, in plain POSIX sockets: a connection
// that the test accepted from a LoopbackListener. Every wait has a deadline,
// so that a missing event fails the test instead of hanging it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/messages/UniqueFd.h"

namespace kestrune::testing {

class LoopbackPeer {
public:
    explicit LoopbackPeer(UniqueFd connection) : connection_(std::move(connection)) {}

    // Sends all of `bytes`, waiting for room as long as the deadline allows.
    bool SendAll(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Reads until `count` bytes have come, the connection ends, or the deadline passes.
    std::string Receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the end of the connection: "eof", "reset", or "timeout".
    std::string WaitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // An orderly close.
    void Close() { connection_.Reset(); }
    // An abortive close: linger on with a time of 0 sends a reset.
    void Reset();

private:
    UniqueFd connection_;
};

}  // namespace kestrune::testing
