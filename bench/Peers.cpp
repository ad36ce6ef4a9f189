// SPDX-License-Identifier: MIT
#include "bench/Peers.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <vector>

namespace kestrune::bench {

namespace {

// Feeds, echoes or drains a connection with blocking calls, repeating those that a signal
// interrupts. SendAll carries on after a short send, and its false result ends the loop of
// SendBulk or Echo. ReceiveEach reads for Echo and Drain, reusing one buffer, so a piece must be
// dealt with before the next read.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which by default ends
        // the process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Hands each piece received into `buffer` to `take` (by its size) until the
// stream ends, fails, or `take` returns false.
template <typename Take>
void ReceiveEach(int fd, std::span<char> buffer, Take take) {
    for (;;) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0 || !take(static_cast<std::size_t>(received))) {
            return;
        }
    }
}

}  // namespace

void SendBulk(UniqueFd connection, std::uint64_t volume) {
    const std::vector<char> block(1024 * 1024, 'x');
    while (volume > 0) {
        // The last block may be short: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(volume, block.size()));
        if (!SendAll(connection.Get(), block.data(), size)) {
            return;
        }
        volume -= size;
    }
}

void Echo(UniqueFd connection) {
    std::vector<char> buffer(64 * 1024);
    ReceiveEach(connection.Get(), buffer,
                [&](std::size_t size) { return SendAll(connection.Get(), buffer.data(), size); });
}

void Drain(UniqueFd connection) {
    std::array<char, 4096> buffer{};
    ReceiveEach(connection.Get(), buffer, [](std::size_t) { return true; });
}

}  // namespace kestrune::bench
