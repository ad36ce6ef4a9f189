// SPDX-License-Identifier: MIT
#pragma once
// The script of a round-trip measurement: the message of each trip (numbered,
// so that a stale or reordered echo is caught) and the check of its echo.

#include <array>
#include <cstddef>
#include <cstring>
#include <span>

namespace kestrune::bench {

inline constexpr int RoundTripMessageSize = 64;

class EchoChecker {
public:
    explicit EchoChecker(int trips) : trips_(trips) { Compose(); }

    // The message of the current trip.
    std::span<const char> Message() const { return message_; }

    // Takes echoed bytes; true when they complete the current trip's answer,
    // after which Message() is the next trip's.
    bool Take(std::span<const char> bytes) {
        if (bytes.size() > message_.size() - answered_ ||
            std::memcmp(bytes.data(), message_.data() + answered_, bytes.size()) != 0) {
            failed_ = true;
            return false;
        }
        answered_ += bytes.size();
        if (answered_ < message_.size()) {
            return false;
        }
        answered_ = 0;
        ++completed_;
        Compose();
        return true;
    }

    bool Done() const { return completed_ >= trips_; }
    bool Failed() const { return failed_; }
    int Completed() const { return completed_; }

private:
    void Compose() {
        for (std::size_t i = 0; i < message_.size(); ++i) {
            message_[i] = static_cast<char>((completed_ * 31 + static_cast<int>(i)) & 0x7F);
        }
    }

    int trips_;
    int completed_ = 0;
    std::size_t answered_ = 0;
    bool failed_ = false;
    std::array<char, RoundTripMessageSize> message_{};
};

}  // namespace kestrune::bench
