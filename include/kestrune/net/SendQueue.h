// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Bytes that a client has accepted to send and the socket has not taken yet.

#include <kestrune/Export.h>

#include <cstddef>
#include <string>

namespace kestrune {

/// A first-in, first-out store of bytes waiting for room in the socket.
///
/// \linkswith{net}
class KESTRUNE_API SendQueue {
public:
    /// Bytes waiting.
    /// \return how many bytes are waiting.
    std::size_t Size() const { return bytes_.size() - head_; }
    /// Whether no byte is waiting.
    /// \return whether Size() is 0.
    bool Empty() const { return Size() == 0; }

    /// Keeps as many of `count` bytes as fit below `limit` waiting bytes.
    /// \param data the bytes, copied.
    /// \param count how many bytes of `data` to keep.
    /// \param limit the most bytes that may wait; 0 keeps none.
    /// \return how many it kept.
    std::size_t Append(const void* data, std::size_t count, std::size_t limit);

    /// Offers the waiting bytes, oldest first, to `send`, which answers how
    /// many it took (fewer when the socket is full) or a negative value for a
    /// failure; goes on while it takes some.
    /// \param send called as `int send(const char* bytes, int count)`.
    /// \return false when `send` failed.
    template <class Send>
    bool Drain(Send send);

    /// Forgets every waiting byte.
    void Clear();

private:
    // Taken bytes are dropped from the front only now and then, so that a
    // long queue drained in small steps is not moved on every step.
    void Compact();

    std::string bytes_;
    std::size_t head_ = 0;
};

template <class Send>
bool SendQueue::Drain(Send send) {
    // One send takes at most what one SendBuf can: its count is an int.
    constexpr std::size_t kLargestSend = 1u << 30;
    while (!Empty()) {
        const std::size_t offered = Size() < kLargestSend ? Size() : kLargestSend;
        const int taken = send(bytes_.data() + head_, static_cast<int>(offered));
        if (taken < 0) {
            return false;
        }
        head_ += static_cast<std::size_t>(taken);
        if (taken == 0) {
            break;
        }
    }
    Compact();
    return true;
}

}  // namespace kestrune
