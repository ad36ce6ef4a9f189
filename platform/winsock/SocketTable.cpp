#include "platform/winsock/SocketTable.h"

#include <utility>

namespace kestrune {

SOCKET SocketTable::Add(UniqueFd descriptor) {
    if (nextHandle_ > lastHandle) {
        return INVALID_SOCKET;
    }
    const SOCKET handle = nextHandle_++;
    sockets_.emplace(handle, std::make_unique<AsyncSocket>(handle, std::move(descriptor)));
    return handle;
}

AsyncSocket* SocketTable::Find(SOCKET handle) {
    const auto found = sockets_.find(handle);
    return found == sockets_.end() ? nullptr : found->second.get();
}

bool SocketTable::Remove(SOCKET handle) {
    return sockets_.erase(handle) != 0;
}

void SocketTable::Clear() {
    sockets_.clear();
}

}  // namespace kestrune
