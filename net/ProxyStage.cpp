// SPDX-License-Identifier: MIT
#include "net/ProxyStage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace kestrune {

namespace {

// What one receive of the handshake takes at most: a proxy's answers are
// small, and bytes past the answer are kept for the stage above.
constexpr std::size_t kReceiveChunk = 4096;

}  // namespace

std::string HandshakeCutShort(int error) {
    switch (error) {
    case WSAETIMEDOUT:
        return "the proxy did not complete its handshake in time";
    case WSAECONNRESET:
        return "the proxy closed the connection during its handshake";
    default:
        return "the connection to the proxy failed during its handshake";
    }
}

ProxyStage::ProxyStage(SOCKET s, std::unique_ptr<ProxyHandshake> handshake)
    : socket_(s), handshake_(std::move(handshake)) {}

ProxyStage::~ProxyStage() {
    WipeProxyBytes(unsent_);
}

ProxyStage::Step ProxyStage::Begin() {
    // A target or credentials that cannot be sent fail before any byte goes.
    if (handshake_->Feed(nullptr, 0) == ProxyHandshake::Progress::Failed) {
        return Fail(handshake_->FailureReason(), handshake_->FailureCode());
    }
    unsent_ = handshake_->TakeOutput();
    sent_ = 0;
    return Flush();
}

ProxyStage::Step ProxyStage::Readable(bool peerClosed) {
    std::array<std::uint8_t, kReceiveChunk> buffer{};
    while (step_ == Step::Going) {
        const int received = recv(socket_, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (received > 0) {
            Feed(buffer.data(), static_cast<std::size_t>(received));
            continue;
        }
        if (received == 0) {
            peerClosed_ = true;
            return Fail(HandshakeCutShort(WSAECONNRESET), WSAECONNRESET);
        }
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            return Fail(HandshakeCutShort(error), error);
        }
        break;
    }
    // The close that this notification told of is not told again: the stage
    // above learns of it from here.
    if (step_ == Step::Open && peerClosed) {
        peerClosed_ = true;
    }
    return step_;
}

ProxyStage::Step ProxyStage::Writable() {
    return step_ == Step::Going ? Flush() : step_;
}

ProxyStage::Step ProxyStage::Feed(const std::uint8_t* bytes, std::size_t count) {
    switch (handshake_->Feed(bytes, count)) {
    case ProxyHandshake::Progress::NeedMore: {
        std::vector<std::uint8_t> more = handshake_->TakeOutput();
        unsent_.insert(unsent_.end(), more.begin(), more.end());
        WipeProxyBytes(more);
        return Flush();
    }
    case ProxyHandshake::Progress::Done:
        leftover_ = handshake_->TakeLeftover();
        taken_ = 0;
        // The codec holds the credentials; they go with it.
        handshake_.reset();
        step_ = Step::Open;
        return step_;
    case ProxyHandshake::Progress::Failed:
        return Fail(handshake_->FailureReason(), handshake_->FailureCode());
    }
    return step_;
}

ProxyStage::Step ProxyStage::Flush() {
    while (sent_ < unsent_.size()) {
        const int sent = send(socket_, unsent_.data() + sent_, static_cast<int>(unsent_.size() - sent_), 0);
        if (sent > 0) {
            sent_ += static_cast<std::size_t>(sent);
            continue;
        }
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            return step_;  // the next write notification goes on
        }
        return Fail(HandshakeCutShort(error), error);
    }
    // The handshake's messages may carry the credentials.
    WipeProxyBytes(unsent_);
    sent_ = 0;
    return step_;
}

ProxyStage::Step ProxyStage::Fail(std::string reason, int error) {
    reason_ = std::move(reason);
    error_ = error;
    handshake_.reset();
    WipeProxyBytes(unsent_);
    sent_ = 0;
    step_ = Step::Failed;
    return step_;
}

int ProxyStage::Receive(std::uint8_t* buffer, int count) {
    if (taken_ < leftover_.size()) {
        const std::size_t moved = std::min(leftover_.size() - taken_, static_cast<std::size_t>(count));
        std::memcpy(buffer, leftover_.data() + taken_, moved);
        taken_ += moved;
        if (taken_ == leftover_.size()) {
            std::vector<std::uint8_t>().swap(leftover_);
            taken_ = 0;
        }
        return static_cast<int>(moved);
    }
    return recv(socket_, buffer, count, 0);
}

int ProxyStage::Send(const std::uint8_t* bytes, int count) {
    return send(socket_, bytes, count, 0);
}

}  // namespace kestrune
