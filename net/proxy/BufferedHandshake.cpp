// SPDX-License-Identifier: MIT
#include "net/proxy/BufferedHandshake.h"

#include <openssl/crypto.h>

#include <utility>

namespace kestrune {

// Carries a handshake's bytes both ways. Send() queues output until TakeOutput() hands it over;
// Feed() gathers input, lets Consume() take messages off its front and, at the end, moves what
// follows them to the leftover. Once the outcome is no longer NeedMore, Feed() reads no further
// messages. Output still queued is wiped on failure and on destruction.
void WipeProxyBytes(std::vector<std::uint8_t>& bytes) {
    // The capacity, not the size, because bytes of earlier, longer contents may still lie past the
    // end.
    OPENSSL_cleanse(bytes.data(), bytes.capacity());
    bytes.clear();
}

BufferedHandshake::~BufferedHandshake() {
    WipeProxyBytes(output_);
}

std::vector<std::uint8_t> BufferedHandshake::TakeOutput() {
    return std::exchange(output_, {});
}

ProxyHandshake::Progress BufferedHandshake::Feed(const std::uint8_t* bytes, std::size_t count) {
    // Bytes that come after the end belong to the tunnel and keep their order; after a failure
    // they are dropped.
    if (progress_ == Progress::Done) {
        leftover_.insert(leftover_.end(), bytes, bytes + count);
    }
    if (progress_ != Progress::NeedMore) {
        return progress_;
    }
    received_.insert(received_.end(), bytes, bytes + count);
    std::size_t consumed = 0;
    while (progress_ == Progress::NeedMore) {
        // The span is empty once all is consumed, and Consume() must then return 0. Of 8 bytes
        // that start with a 5-byte message, the second call sees the last 3.
        const std::size_t length = Consume(std::span(received_).subspan(consumed));
        if (length == 0) {
            break;
        }
        consumed += length;
    }
    if (progress_ == Progress::Done) {
        leftover_.insert(leftover_.end(), received_.begin() + static_cast<std::ptrdiff_t>(consumed), received_.end());
        received_.clear();
    } else {
        received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(consumed));
    }
    return progress_;
}

std::vector<std::uint8_t> BufferedHandshake::TakeLeftover() {
    return std::exchange(leftover_, {});
}

void BufferedHandshake::Send(std::vector<std::uint8_t>& bytes) {
    if (output_.empty()) {
        WipeProxyBytes(output_);
        output_ = std::exchange(bytes, {});
        return;
    }
    // Grown once, so that no reallocation leaves a copy of a secret behind.
    std::vector<std::uint8_t> joined;
    joined.reserve(output_.size() + bytes.size());
    joined.insert(joined.end(), output_.begin(), output_.end());
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    WipeProxyBytes(output_);
    WipeProxyBytes(bytes);
    output_ = std::move(joined);
}

void BufferedHandshake::Fail(std::string reason, int code) {
    progress_ = Progress::Failed;
    failureReason_ = std::move(reason);
    failureCode_ = code;
    WipeProxyBytes(output_);
}

}  // namespace kestrune
