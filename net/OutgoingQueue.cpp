// SPDX-License-Identifier: MIT
#include "net/OutgoingQueue.h"

#include <algorithm>

namespace kestrune {

std::size_t OutgoingQueue::Append(const void* data, std::size_t count, std::size_t limit) {
    // A limit lowered below Size() would wrap the unsigned subtraction, so room is then 0; limit
    // 10 with 7 queued keeps 3 of 5.
    const std::size_t room = limit > Size() ? limit - Size() : 0;
    const std::size_t kept = std::min(count, room);
    bytes_.append(static_cast<const char*>(data), kept);
    return kept;
}

void OutgoingQueue::Clear() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    head_ = 0;
}

void OutgoingQueue::Compact() {
    if (head_ == bytes_.size()) {
        Clear();
    } else if (head_ > bytes_.size() / 2) {
        // Erasing shifts the tail, so it waits until more is dropped than moved: of 100 bytes,
        // head_ 51 moves 49.
        bytes_.erase(0, head_);
        head_ = 0;
    }
}

}  // namespace kestrune
