// SPDX-License-Identifier: MIT
#include "platform/tls/ByteQueue.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace kestrune::tls {

void ByteQueue::Consume(std::size_t count) {
    assert(count <= Size());
    head_ += count;
    if (head_ == tail_) {
        head_ = tail_ = 0;
    }
}

void ByteQueue::Append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    std::span<std::uint8_t> room = Space(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    Commit(bytes.size());
}

std::span<std::uint8_t> ByteQueue::Space(std::size_t count) {
    if (capacity_ - tail_ < count) {
        const std::size_t size = Size();
        if (capacity_ - size >= count && head_ > 0) {
            std::memmove(block_.get(), block_.get() + head_, size);
        } else {
            const std::size_t grown = std::max({capacity_ * 2, size + count, std::size_t{4096}});
            auto block = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
            if (size > 0) {
                std::memcpy(block.get(), block_.get() + head_, size);
            }
            block_ = std::move(block);
            capacity_ = grown;
        }
        head_ = 0;
        tail_ = size;
    }
    return {block_.get() + tail_, capacity_ - tail_};
}

void ByteQueue::Commit(std::size_t count) {
    assert(count <= capacity_ - tail_);
    tail_ += count;
}

void ByteQueue::ReleaseIfEmpty() {
    if (Empty()) {
        block_.reset();
        capacity_ = head_ = tail_ = 0;
    }
}

}  // namespace kestrune::tls
