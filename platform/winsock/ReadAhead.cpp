// SPDX-License-Identifier: MIT
#include "platform/winsock/ReadAhead.h"

#include <algorithm>
#include <cstring>

namespace kestrune {

namespace {

// Sockets may still be closed after the thread's storage is gone (the layer's
// own table is destroyed with the program's statics): the flag, trivially
// destructible, stays readable then and sends the storage to the allocator.
thread_local bool spareGone = false;

struct SpareBlock {
    std::unique_ptr<std::byte[]> block;
    ~SpareBlock() { spareGone = true; }
};
thread_local SpareBlock spare;

std::unique_ptr<std::byte[]> TakeSpare() {
    if (!spareGone && spare.block) {
        return std::move(spare.block);
    }
    return std::make_unique_for_overwrite<std::byte[]>(ReadAhead::kCapacity);
}

}  // namespace

std::span<std::byte> ReadAhead::Room() {
    if (!storage_) {
        storage_ = TakeSpare();
        begin_ = 0;
        end_ = 0;
    } else if (begin_ > 0 && begin_ == end_) {
        begin_ = 0;
        end_ = 0;
    }
    return {storage_.get() + end_, kCapacity - end_};
}

std::size_t ReadAhead::Take(void* destination, std::size_t length) {
    const std::size_t count = std::min(length, Size());
    if (count > 0) {
        std::memcpy(destination, storage_.get() + begin_, count);
        begin_ += static_cast<std::uint32_t>(count);
    }
    if (Empty()) {
        Release();
    }
    return count;
}

void ReadAhead::Release() {
    if (storage_ && !spareGone && !spare.block) {
        spare.block = std::move(storage_);
    }
    storage_.reset();
    begin_ = 0;
    end_ = 0;
}

}  // namespace kestrune
