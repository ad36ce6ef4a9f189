// SPDX-License-Identifier: MIT
#pragma once
// Bytes read from the input that the socket has not taken yet, oldest first.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace kestrune {

class SendQueue {
public:
    bool Empty() const { return Size() == 0; }
    std::size_t Size() const { return bytes_.size() - consumed_; }

    void Append(std::span<const char> bytes);
    // The bytes that wait, oldest first.
    std::span<const char> Front() const;
    // Forgets the first `count` bytes once the socket has taken them.
    void Consume(std::size_t count);

    // Offers the waiting bytes, oldest first and at most `largestOffer` at a
    // time, to `send`, which answers how many it took: fewer than offered
    // (the socket's buffer is full), 0, or -1 (failed) ends the round, and
    // what was not taken stays queued for the next one.
    void SendWith(const std::function<int(const char* data, int count)>& send, std::size_t largestOffer);

private:
    std::vector<char> bytes_;
    std::size_t consumed_ = 0;  // bytes at the front already sent
};

}  // namespace kestrune
