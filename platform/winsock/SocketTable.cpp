// SPDX-License-Identifier: MIT
#include "platform/winsock/SocketTable.h"

#include <utility>

namespace kestrune {

SOCKET SocketTable::Add(UniqueFd descriptor) {
    const std::lock_guard lock(mutex_);
    // Once 0x7FFFFFFF has been given out the counter stays past the limit, so every later call
    // fails too.
    if (nextHandle_ > lastHandle) {
        return INVALID_SOCKET;
    }
    const SOCKET handle = nextHandle_++;
    sockets_.emplace(handle, std::make_shared<AsyncSocket>(handle, std::move(descriptor)));
    return handle;
}

std::shared_ptr<AsyncSocket> SocketTable::Find(SOCKET handle) {
    const std::lock_guard lock(mutex_);
    const auto found = sockets_.find(handle);
    // The shared_ptr is copied while the lock is held, so a Remove on another thread cannot
    // destroy the socket in between.
    return found == sockets_.end() ? nullptr : found->second;
}

bool SocketTable::Remove(SOCKET handle) {
    // Destroyed outside the lock: closing may run the loop's bookkeeping.
    std::shared_ptr<AsyncSocket> removed;
    {
        const std::lock_guard lock(mutex_);
        const auto found = sockets_.find(handle);
        if (found == sockets_.end()) {
            return false;
        }
        removed = std::move(found->second);
        sockets_.erase(found);
    }
    return true;
}

// Empties the map under the lock and destroys the sockets after it, as Remove does. The counter is
// not reset, so old handles stay stale.
void SocketTable::Clear() {
    std::unordered_map<SOCKET, std::shared_ptr<AsyncSocket>> removed;
    {
        const std::lock_guard lock(mutex_);
        removed.swap(sockets_);
    }
}

std::size_t SocketTable::Size() const {
    const std::lock_guard lock(mutex_);
    return sockets_.size();
}

}  // namespace kestrune
