// SPDX-License-Identifier: MIT
// The loop's receives through its io_uring ring: WatchRegistry's side of
// IoWatch::ReceiveThroughLoop().

#include <cstdlib>
#include <cstring>

#include "platform/messages/PollTokens.h"
#include "platform/messages/WatchRegistry.h"

namespace kestrune {
namespace {

// KESTRUNE_IO_URING=0 keeps every loop on epoll alone.
bool RingWanted() {
    static const bool wanted = [] {
        const char* setting = std::getenv("KESTRUNE_IO_URING");
        return setting == nullptr || std::strcmp(setting, "0") != 0;
    }();
    return wanted;
}

}  // namespace

// The ring is made with the loop, so that the thread's descriptors are all
// there from its start; its buffers only when a receive first needs them.
void WatchRegistry::OpenRing() {
    if (RingWanted()) {
        ring_ = IoUring::Create([this](std::uint64_t userData, int result, std::span<const std::byte> bytes) {
            OnCompletion(userData, result, bytes);
        });
    }
}

IoUring* WatchRegistry::Ring() {
    if (!ringRefused_ && !(ring_ && ring_->ProvideBuffers())) {
        ringRefused_ = true;
    }
    return ringRefused_ ? nullptr : ring_.get();
}

bool WatchRegistry::Receive(std::uint64_t token, std::size_t maxLength) {
    IoUring* ring = Ring();
    if (ring == nullptr) {
        return false;
    }
    // Room first: making it may hand out completions, whose callbacks may
    // remove watches, this one included.
    ring->MakeRoom(1);
    const auto found = watches_.find(token);
    if (found == watches_.end()) {
        return false;
    }
    if (found->second.receiving) {
        return true;
    }
    ring->Receive(found->second.fd, maxLength, token);
    found->second.receiving = true;
    ++receiving_;
    return true;
}

bool WatchRegistry::ReceivePending(std::uint64_t token) const {
    if (receiving_ == 0) {
        return false;
    }
    const auto found = watches_.find(token);
    return found != watches_.end() && found->second.receiving;
}

void WatchRegistry::SettleReceives() {
    if (ring_ && (receiving_ > 0 || ring_->HasQueued())) {
        ring_->Enter(false);
    }
}

bool WatchRegistry::WaitInRing(bool wait) {
    if (!epollPollPending_) {
        ring_->PollReadable(epoll_.Fd(), PollToken::EpollReady);
        epollPollPending_ = true;
    }
    epollReady_ = false;
    ring_->Enter(wait);
    return epollReady_;
}

void WatchRegistry::StopReceivingThroughLoop() {
    ringRefused_ = true;
    if (!ring_ || receiving_ == 0) {
        return;
    }
    for (const auto& [token, watch] : watches_) {
        if (watch.receiving) {
            ring_->Cancel(token, PollToken::Cancelled);
        }
    }
    // The receives end now, each reported to its watch, cancelled or with
    // what it got first.
    while (receiving_ > 0 && ring_->InFlight() > 0) {
        ring_->Enter(true);
    }
}

void WatchRegistry::OnCompletion(std::uint64_t userData, int result, std::span<const std::byte> bytes) {
    if (userData == PollToken::EpollReady) {
        epollPollPending_ = false;
        epollReady_ = true;
        return;
    }
    const auto reporting = StartReport();
    const auto found = watches_.find(userData);
    if (found == watches_.end() || !found->second.receiving) {
        return;
    }
    found->second.receiving = false;
    --receiving_;
    const IoWatch::Callback callback = found->second.callback;
    if (callback) {
        const LoopReceipt receipt{result, bytes};
        callback(0, &receipt);
    }
}

}  // namespace kestrune
