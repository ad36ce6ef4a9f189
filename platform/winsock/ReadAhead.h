// SPDX-License-Identifier: MIT
#pragma once
// Bytes a socket has taken from the kernel before the program asked for them.
//
// Asking the kernel how many bytes wait and then reading them costs two
// system calls; reading them at once into a small buffer costs one and answers
// the count as well. The storage exists only while bytes wait: an idle socket
// holds none, and each thread keeps one spare block so that a busy socket
// does not allocate for every message.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kestrune {

class ReadAhead {
public:
    static constexpr std::size_t kCapacity = 16 * 1024;

    std::size_t Size() const { return end_ - begin_; }
    bool Empty() const { return begin_ == end_; }
    bool Full() const { return storage_ && end_ == kCapacity; }
    // How much Room() will offer, without making storage for it.
    std::size_t RoomLeft() const { return storage_ ? kCapacity - end_ : kCapacity; }

    // Room after the buffered bytes, made available on demand.
    std::span<std::byte> Room();
    void Commit(std::size_t count) { end_ += static_cast<std::uint32_t>(count); }

    // Copies up to `length` buffered bytes to `destination`; returns how many.
    // Storage that runs empty goes back to the thread's spare.
    std::size_t Take(void* destination, std::size_t length);
    // Hands the storage back; what it held is dropped.
    void Release();

    ~ReadAhead() { Release(); }
    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

private:
    std::unique_ptr<std::byte[]> storage_;
    std::uint32_t begin_ = 0;
    std::uint32_t end_ = 0;
};

}  // namespace kestrune
