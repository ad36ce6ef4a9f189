// SPDX-License-Identifier: MIT
#pragma once
// Peers that stream to many connections at once, each from a thread of its
// own, the way a busy server does: bulk writes (16 to 128 KiB) alternating
// with runs of 8 to 30 small writes (up to 400 bytes), each followed by a
// pause of up to 3 ms, so that a reader that keeps up sees the stream change
// between bulk and trickle again and again. At the end a last bulk write is
// followed at once by the end of the stream, which so arrives with bytes
// still unread. Each peer then waits for the other side to close.
//
// Every stream carries the same pattern, the 32-bit count of each four-byte
// word in turn, so that a byte lost, repeated or taken out of order is found
// where it happens.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "tests/support/LoopbackListener.h"

namespace kestrune::testing {

// The byte at `offset` of every stream.
inline std::uint8_t StreamByte(std::uint64_t offset) {
    return static_cast<std::uint8_t>((offset / 4) >> (8 * (offset % 4)));
}

// The position in `bytes`, which start at stream offset `offset`, of the first
// one that is not the stream's; bytes.size() when all are.
std::size_t FirstWrongByte(std::span<const std::uint8_t> bytes, std::uint64_t offset);

class BurstySenders {
public:
    // Accepts `streams` connections from `listener` as they come, on a thread
    // of its own, and streams `bytesPerStream` to each.
    BurstySenders(LoopbackListener& listener, std::size_t streams, std::size_t bytesPerStream);
    // Ends the peers that are still at it, and waits for every thread.
    ~BurstySenders();
    BurstySenders(const BurstySenders&) = delete;
    BurstySenders& operator=(const BurstySenders&) = delete;

private:
    void Accept(LoopbackListener& listener, std::size_t streams);
    void Send(int connection, std::uint32_t seed);

    const std::size_t bytesPerStream_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> senders_;
    std::thread acceptor_;
};

}  // namespace kestrune::testing
