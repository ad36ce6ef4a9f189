// SPDX-License-Identifier: MIT
#include "tests/net/LoopbackPeer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "tests/support/PeerIo.h"

namespace kestrune::testing {

// Works the test's end of the connection: sending and receiving go to the shared helpers, while
// WaitForEnd() runs its own loop of waiting and reading.
bool LoopbackPeer::SendAll(std::string_view bytes, std::chrono::milliseconds timeout) {
    return kestrune::testing::SendAll(connection_.Get(), bytes, timeout);
}

std::string LoopbackPeer::Receive(std::size_t count, std::chrono::milliseconds timeout) {
    return ReceiveUpTo(connection_.Get(), count, timeout);
}

std::string LoopbackPeer::WaitForEnd(std::chrono::milliseconds timeout) {
    // Fixed once, so that data still arriving cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!WaitReady(connection_.Get(), POLLIN, deadline)) {
            return "timeout";
        }
        char buffer[4096];
        // Bytes read here are dropped; only the way the stream ends is of interest.
        const ssize_t got = ::recv(connection_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) {
            return "eof";
        }
        if (got < 0 && errno == ECONNRESET) {
            return "reset";
        }
        // EAGAIN and EINTR say nothing about the connection, so the loop waits again.
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            return "error " + std::to_string(errno);
        }
    }
}

void LoopbackPeer::Reset() {
    CloseWithReset(connection_);
}

}  // namespace kestrune::testing
