// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/WriteFully.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

int WriteFully(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written >= 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno;
        }
        // Someone else made the descriptor non-blocking (a shared terminal or
        // pipe): wait until it takes bytes again instead of spinning.
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, -1) < 0 && errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace kestrune
