// SPDX-License-Identifier: MIT
#pragma once
// The layer's open sockets by handle. Handles come from a counter and are
// never handed out twice while the program runs, unlike POSIX descriptors,
// which are reused at once: a stale handle must find nothing rather than
// someone else's socket.
//
// Any thread may open, find and close sockets: the table is locked for the
// look-up only, and a socket found stays alive while the call that found it
// runs, even if another thread closes its handle meanwhile. One socket is
// meant to be used by one thread at a time (the one whose loop reports it).

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <kestrune/winsock/Winsock.h>
#include "platform/messages/UniqueFd.h"
#include "platform/winsock/AsyncSocket.h"

namespace kestrune {

class SocketTable {
public:
    // Takes ownership of the descriptor; INVALID_SOCKET when the handles are
    // used up (the descriptor is then closed).
    SOCKET Add(UniqueFd descriptor);
    // Null for a handle that is not open.
    std::shared_ptr<AsyncSocket> Find(SOCKET handle);
    // Closes the socket; false when the handle is not open.
    bool Remove(SOCKET handle);
    void Clear();
    std::size_t Size() const;

private:
    // Handles stay positive as 32-bit signed values, so that no handle reads
    // as -1 (INVALID_SOCKET) or as another negative "no socket" to a program
    // that keeps it in an int.
    static constexpr SOCKET lastHandle = 0x7FFFFFFFu;

    mutable std::mutex mutex_;
    SOCKET nextHandle_ = 1;
    std::unordered_map<SOCKET, std::shared_ptr<AsyncSocket>> sockets_;
};

}  // namespace kestrune
