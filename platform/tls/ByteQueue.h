// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// A first-in, first-out run of bytes in one growable block, written at its
/// tail (also in place, straight from a receive) and read from its head.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kestrune::tls {

/// Bytes queued between a producer and a consumer on one thread.
///
/// The unread bytes are always one contiguous span, so a consumer can hand
/// them to a system call as they are; the block is compacted only when
/// room at the tail is asked for, and its storage is given back once the
/// queue has been empty for a while, so an idle connection holds none.
class ByteQueue {
public:
    /// The unread bytes, oldest first.
    std::span<const std::uint8_t> Data() const { return {block_.get() + head_, tail_ - head_}; }
    std::size_t Size() const { return tail_ - head_; }
    bool Empty() const { return head_ == tail_; }

    /// Drops the first `count` unread bytes (at most Size()).
    void Consume(std::size_t count);
    /// Appends a copy of `bytes`.
    void Append(std::span<const std::uint8_t> bytes);
    /// Room for at least `count` bytes at the tail, to be written in place and
    /// then made part of the queue with Commit. Valid until the next call.
    std::span<std::uint8_t> Space(std::size_t count);
    /// Makes the first `count` bytes of the last Space() part of the queue.
    void Commit(std::size_t count);
    /// Gives the storage back when nothing is queued.
    void ReleaseIfEmpty();

private:
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
};

}  // namespace kestrune::tls
