// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/SendQueue.h"

#include <algorithm>
#include <climits>

namespace kestrune {

void SendQueue::Append(std::span<const char> bytes) {
    // Sent bytes are dropped lazily, once they make up half the buffer, so
    // that a long transfer moves each byte a bounded number of times.
    if (consumed_ > 0 && consumed_ >= bytes_.size() / 2) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(consumed_));
        consumed_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::span<const char> SendQueue::Front() const {
    return {bytes_.data() + consumed_, Size()};
}

void SendQueue::Consume(std::size_t count) {
    consumed_ += std::min(count, Size());
    if (consumed_ == bytes_.size()) {
        bytes_.clear();
        consumed_ = 0;
    }
}

void SendQueue::SendWith(const std::function<int(const char*, int)>& send, std::size_t largestOffer) {
    while (!Empty()) {
        const std::span<const char> front = Front();
        const auto offered = static_cast<int>(std::min({front.size(), largestOffer, std::size_t{INT_MAX}}));
        const int taken = send(front.data(), offered);
        if (taken <= 0) {
            return;
        }
        Consume(static_cast<std::size_t>(taken));
        // Offering again at once would only meet a full buffer.
        if (taken < offered) {
            return;
        }
    }
}

}  // namespace kestrune
