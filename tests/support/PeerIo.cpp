// SPDX-License-Identifier: MIT
#include "tests/support/PeerIo.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kestrune::testing {

using Clock = std::chrono::steady_clock;

// Bounds socket I/O by a fixed deadline: SendAll and ReceiveUpTo wait here, then make one
// non-blocking call, and repeat. The time left is worked out anew each round, so interrupted waits
// do not extend it. An error or hang-up also counts as ready, which leaves the following send or
// recv to report it.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Must come before poll, which takes a negative timeout as no limit at all.
        if (left.count() < 0) {
            return false;
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool SendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        if (!WaitReady(fd, POLLOUT, deadline)) {
            return false;
        }
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                // Readiness can be gone by the time of the call, so this waits again under the
                // same deadline.
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string ReceiveUpTo(int fd, std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string received;
    while (received.size() < count) {
        if (!WaitReady(fd, POLLIN, deadline)) {
            break;
        }
        char buffer[65536];
        // Never asks for more than is missing, so later bytes stay in the socket for the next
        // call.
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count - received.size()), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        // 0 is the orderly end, below 0 a failure; both return what came so far.
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

void CloseWithReset(UniqueFd& connection) {
    const linger abortive{1, 0};
    if (::setsockopt(connection.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) != 0) {
        throw std::system_error(errno, std::generic_category(), "SO_LINGER");
    }
    connection.Reset();
}

}  // namespace kestrune::testing
