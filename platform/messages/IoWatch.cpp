// SPDX-License-Identifier: MIT
#include "platform/messages/IoWatch.h"

#include <utility>

#include "platform/messages/AbandonedWatches.h"
#include "platform/messages/ThreadQueue.h"

namespace kestrune {
namespace {

// Leaves out Error and HangUp, which are reported whatever the interest, and Deferred, which has
// its own request. The highest bit kept is 1 << 5, so the mask fits the unsigned char that stores
// it.
constexpr unsigned kInterestMask = IoEvent::Readable | IoEvent::Writable | IoEvent::PeerClosed | IoEvent::EdgeTriggered;

}  // namespace

// A token of 0 marks a watch made after its thread's queue was destroyed;
// such a watch does nothing at all.
IoWatch::IoWatch(int fd, Callback callback) : fd_(fd), token_(0) {
    // Current() makes the thread's queue on first use; the other methods ask Existing(), which
    // never creates one.
    if (ThreadQueue* queue = ThreadQueue::Current()) {
        token_ = queue->Watches().Add(fd, std::move(callback));
    }
}

IoWatch::~IoWatch() {
    if (ThreadQueue* queue = ThreadQueue::Existing(); queue != nullptr && token_ != 0) {
        queue->Watches().Remove(
            token_, leaveWithDescriptor_ ? WatchRegistry::Leaving::WithDescriptor : WatchRegistry::Leaving::Alone);
    }
}

void IoWatch::SetInterest(unsigned events) {
    // Stored even when no queue takes it, so Interest() returns the last masked request, not proof
    // of a registration.
    interest_ = static_cast<unsigned char>(events & kInterestMask);
    if (ThreadQueue* queue = ThreadQueue::Existing(); queue != nullptr && token_ != 0) {
        queue->Watches().SetInterest(token_, interest_);
    }
}

bool IoWatch::CallBeforeNextPoll() {
    ThreadQueue* queue = ThreadQueue::Existing();
    return queue != nullptr && token_ != 0 && queue->Watches().CallBeforeNextPoll(token_);
}

bool IoWatch::ReceiveThroughLoop(std::size_t maxLength) {
    ThreadQueue* queue = ThreadQueue::Existing();
    return queue != nullptr && token_ != 0 && queue->Watches().Receive(token_, maxLength);
}

bool IoWatch::ReceivePending() const {
    ThreadQueue* queue = ThreadQueue::Existing();
    return queue != nullptr && token_ != 0 && queue->Watches().ReceivePending(token_);
}

// Passes no token: it acts on the whole registry, not on this watch's receive alone.
void IoWatch::SettleReceives() {
    if (ThreadQueue* queue = ThreadQueue::Existing(); queue != nullptr && token_ != 0) {
        queue->Watches().SettleReceives();
    }
}

bool IoWatch::HeldHere() const {
    ThreadQueue* queue = ThreadQueue::Existing();
    return queue != nullptr && token_ != 0 && queue->Watches().Holds(token_);
}

// Goes by token alone, without Existing(): on a foreign thread that would find the caller's queue,
// not the one holding the watch.
void IoWatch::Abandon() {
    if (token_ != 0) {
        AbandonedWatches::Abandon(token_);
    }
}

}  // namespace kestrune
