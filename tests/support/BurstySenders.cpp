// SPDX-License-Identifier: MIT
#include "tests/support/BurstySenders.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>

#include "platform/messages/UniqueFd.h"

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for a sanitizer's pace; a peer stopped by the test's end leaves
// sooner.
constexpr auto kPeerDeadline = 120s;
constexpr auto kStopCheck = 50ms;
constexpr std::size_t kSmallestBulk = 16 << 10;
constexpr std::size_t kLargestBulk = 128 << 10;

// One peer's connection and the bytes it has sent so far.
class Stream {
public:
    Stream(int connection, const std::atomic<bool>& stop)
        : connection_(connection), stop_(stop), deadline_(Clock::now() + kPeerDeadline) {}

    std::uint64_t Sent() const { return sent_; }

    // The next `count` bytes of the pattern; false when the connection ended
    // or the test stopped first.
    bool Write(std::size_t count) {
        chunk_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            chunk_[i] = StreamByte(sent_ + i);
        }
        std::span<const std::uint8_t> left(chunk_);
        while (!left.empty()) {
            if (!Wait(POLLOUT)) {
                return false;
            }
            const ssize_t taken = ::send(connection_, left.data(), left.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (taken < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            if (taken > 0) {
                left = left.subspan(static_cast<std::size_t>(taken));
            }
        }
        sent_ += count;
        return true;
    }

    // Until the other side closes (an orderly end or a reset), the deadline
    // passes or the test stops; anything it sends meanwhile is skipped.
    void WaitForClose() {
        while (Wait(POLLIN)) {
            char bytes[4096];
            const ssize_t got = ::recv(connection_, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                return;
            }
        }
    }

private:
    bool Wait(short events) {
        while (!stop_.load(std::memory_order_relaxed) && Clock::now() < deadline_) {
            pollfd entry{connection_, events, 0};
            if (::poll(&entry, 1, static_cast<int>(kStopCheck.count())) == 1) {
                return true;
            }
        }
        return false;
    }

    int connection_;
    const std::atomic<bool>& stop_;
    Clock::time_point deadline_;
    std::uint64_t sent_ = 0;
    std::vector<std::uint8_t> chunk_;
};

}  // namespace

std::size_t FirstWrongByte(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != StreamByte(offset + i)) {
            return i;
        }
    }
    return bytes.size();
}

BurstySenders::BurstySenders(LoopbackListener& listener, std::size_t streams, std::size_t bytesPerStream)
    : bytesPerStream_(bytesPerStream), acceptor_([this, &listener, streams] { Accept(listener, streams); }) {}

BurstySenders::~BurstySenders() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& sender : senders_) {
        sender.join();
    }
}

void BurstySenders::Accept(LoopbackListener& listener, std::size_t streams) {
    std::uint32_t accepted = 0;
    while (accepted < streams && !stop_) {
        UniqueFd connection = listener.Accept(kStopCheck);
        if (connection.Valid()) {
            const std::uint32_t seed = ++accepted;
            senders_.emplace_back([this, seed, fd = std::move(connection)] { Send(fd.Get(), seed); });
        }
    }
}

void BurstySenders::Send(int connection, std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto between = [&random](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    Stream stream(connection, stop_);
    const auto left = [&] {
        return bytesPerStream_ - stream.Sent();
    };
    for (;;) {
        // The last write is always a bulk one, and the end follows it at once.
        if (!stream.Write(std::min(between(kSmallestBulk, kLargestBulk), left()))) {
            return;
        }
        if (left() == 0) {
            break;
        }
        const std::size_t smallWrites = between(8, 30);
        for (std::size_t i = 0; i < smallWrites && left() > kSmallestBulk; ++i) {
            if (!stream.Write(std::min(between(1, 400), left() - kSmallestBulk))) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(between(0, 3000)));
        }
    }
    ::shutdown(connection, SHUT_WR);
    stream.WaitForClose();
}

}  // namespace kestrune::testing
