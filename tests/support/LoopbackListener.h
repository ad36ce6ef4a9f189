// SPDX-License-Identifier: MIT
#pragma once
// The server side that a test starts for itself: a listening socket on
// 127.0.0.1, in plain POSIX calls, whose Accept gives up at a deadline so that
// a connection that never comes fails the test instead of hanging it.

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/messages/UniqueFd.h"

namespace kestrune::testing {

class LoopbackListener {
public:
    // Listens at `port`, or at a free port for 0. A receive buffer size, if
    // given, is set before listening so that the accepted sockets start with
    // it. Throws std::system_error when the socket cannot listen.
    explicit LoopbackListener(std::uint16_t port = 0, std::optional<int> receiveBuffer = std::nullopt);

    // In host byte order.
    std::uint16_t Port() const { return port_; }
    // The next connection (blocking, close-on-exec), or an invalid descriptor
    // when none came before the deadline.
    UniqueFd Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void Close() { listener_.Reset(); }

private:
    UniqueFd listener_;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens, so that connecting there is
// refused: one that was bound and released again.
std::uint16_t UnusedLoopbackPort();

}  // namespace kestrune::testing
