// SPDX-License-Identifier: MIT
#include "platform/messages/WatchRegistry.h"

#include <sys/epoll.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/messages/AbandonedWatches.h"
#include "platform/messages/PollTokens.h"

namespace kestrune {
namespace {

// A token names its registry in its high bits, so that it can never name
// another thread's watch, and so that a token left for a registry that is
// gone can be told apart.
std::atomic<std::uint64_t> nextRegistry{1};

std::uint32_t ToEpoll(unsigned interest) {
    std::uint32_t events = 0;
    if (interest & IoEvent::Readable) {
        events |= EPOLLIN;
    }
    if (interest & IoEvent::Writable) {
        events |= EPOLLOUT;
    }
    if (interest & IoEvent::PeerClosed) {
        events |= EPOLLRDHUP;
    }
    if (interest & IoEvent::EdgeTriggered) {
        events |= EPOLLET;
    }
    return events;
}

unsigned FromEpoll(std::uint32_t events) {
    unsigned result = 0;
    if (events & EPOLLIN) {
        result |= IoEvent::Readable;
    }
    if (events & EPOLLOUT) {
        result |= IoEvent::Writable;
    }
    if (events & EPOLLRDHUP) {
        result |= IoEvent::PeerClosed;
    }
    if (events & EPOLLERR) {
        result |= IoEvent::Error;
    }
    if (events & EPOLLHUP) {
        result |= IoEvent::HangUp;
    }
    return result;
}

}  // namespace

WatchRegistry::WatchRegistry(Epoll& epoll)
    : epoll_(epoll),
      id_(nextRegistry.fetch_add(1, std::memory_order_relaxed)),
      abandoned_(AbandonedWatches::Open(id_)) {
    OpenRing();
}

WatchRegistry::~WatchRegistry() {
    AbandonedWatches::Close(id_);
}

// An abandoned watch's owner has closed the descriptor already, so its number
// may belong to another socket by now: the watch leaves as if with it.
std::unique_lock<std::recursive_mutex> WatchRegistry::StartReport() {
    auto reporting = abandoned_->Reporting();
    if (abandoned_->AnyLeft()) {
        // All leave before any receive is cancelled: the completions handed
        // out meanwhile must find none of them.
        std::vector<std::uint64_t> tokens = abandoned_->Take();
        std::erase_if(tokens, [this](std::uint64_t token) { return !Forget(token, Leaving::WithDescriptor); });
        if (!tokens.empty()) {
            CancelReceives(tokens);
        }
    }
    return reporting;
}

std::uint64_t WatchRegistry::Add(int fd, IoWatch::Callback callback) {
    const std::uint64_t token = (id_ << AbandonedWatches::kRegistryShift) | nextWatch_++;
    Watch watch;
    watch.fd = fd;
    watch.callback = std::move(callback);
    watches_.emplace(token, std::move(watch));
    return token;
}

void WatchRegistry::SetInterest(std::uint64_t token, unsigned interest) {
    const auto found = watches_.find(token);
    if (found == watches_.end()) {
        return;
    }
    Watch& watch = found->second;
    watch.interest = static_cast<unsigned char>(interest);
    // Without interest the descriptor leaves the set altogether: epoll reports
    // errors and hang-ups whatever the mask, and a hung-up socket that nobody
    // listens to would otherwise keep the loop from ever sleeping.
    if (interest == 0) {
        Unregister(token, watch);
    } else {
        Register(token, watch, ToEpoll(interest));
    }
}

void WatchRegistry::Register(std::uint64_t token, Watch& watch, std::uint32_t events) {
    if (watch.registered && HolderOf(watch.fd) == token) {
        epoll_.Modify(watch.fd, events, token);
        return;
    }
    // Two watches on one descriptor: the one that set its interest last gets
    // the events, since epoll keeps a single registration per descriptor.
    int error = epoll_.Add(watch.fd, events, token);
    if (error == EEXIST) {
        error = epoll_.Modify(watch.fd, events, token);
    }
    if (error == 0) {
        watch.registered = true;
        if (static_cast<std::size_t>(watch.fd) >= registeredBy_.size()) {
            registeredBy_.resize(static_cast<std::size_t>(watch.fd) + 1, 0);
        }
        registeredBy_[static_cast<std::size_t>(watch.fd)] = token;
    }
}

std::uint64_t WatchRegistry::HolderOf(int fd) const {
    const auto index = static_cast<std::size_t>(fd);
    return fd >= 0 && index < registeredBy_.size() ? registeredBy_[index] : 0;
}

void WatchRegistry::Unregister(std::uint64_t token, Watch& watch, Leaving leaving) {
    if (!watch.registered) {
        return;
    }
    watch.registered = false;
    if (HolderOf(watch.fd) != token) {
        return;
    }
    registeredBy_[static_cast<std::size_t>(watch.fd)] = 0;
    if (leaving == Leaving::WithDescriptor) {
        return;
    }
    // Fails harmlessly when the descriptor was closed first: closing it
    // already took it out of the set.
    epoll_.Remove(watch.fd);
}

void WatchRegistry::Remove(std::uint64_t token, Leaving leaving) {
    if (Forget(token, leaving)) {
        CancelReceives({&token, 1});
    }
}

// True when the watch had a receive pending, which the caller cancels: it
// holds on to the socket in the kernel, which would outlive its descriptor.
// The receive's completion finds no watch.
bool WatchRegistry::Forget(std::uint64_t token, Leaving leaving) {
    const auto found = watches_.find(token);
    if (found == watches_.end()) {
        return false;
    }
    Unregister(token, found->second, leaving);
    const bool receiving = found->second.receiving;
    // The callback is destroyed only after the entry is gone: whatever its
    // captures release may come back here for other watches.
    auto callback = std::move(found->second.callback);
    watches_.erase(found);
    if (receiving) {
        --receiving_;
    }
    return receiving;
}

// The cancellations are done before the caller goes on. Entering the ring
// hands out completions, of other watches too.
void WatchRegistry::CancelReceives(std::span<const std::uint64_t> tokens) {
    for (const std::uint64_t token : tokens) {
        ring_->Cancel(token, PollToken::Cancelled);
    }
    ring_->Enter(false);
}

void WatchRegistry::Notify(std::uint64_t token, std::uint32_t epollEvents) {
    const auto reporting = StartReport();
    const auto found = watches_.find(token);
    if (found == watches_.end()) {
        return;
    }
    // An earlier callback in the same batch may have narrowed the interest.
    const unsigned wanted = found->second.interest | IoEvent::Error | IoEvent::HangUp;
    const unsigned events = FromEpoll(epollEvents) & wanted;
    if (events == 0 || !found->second.registered) {
        return;
    }
    const IoWatch::Callback callback = found->second.callback;
    if (callback) {
        callback(events, nullptr);
    }
}

bool WatchRegistry::CallBeforeNextPoll(std::uint64_t token) {
    if (!watches_.contains(token)) {
        return false;
    }
    deferred_.push_back(token);
    return true;
}

void WatchRegistry::RunDeferred() {
    // Taken out first: a callback may ask again, or run a nested loop.
    while (!deferred_.empty()) {
        std::vector<std::uint64_t> due;
        due.swap(deferred_);
        for (const std::uint64_t token : due) {
            const auto reporting = StartReport();
            const auto found = watches_.find(token);
            if (found == watches_.end()) {
                continue;
            }
            const IoWatch::Callback callback = found->second.callback;
            if (callback) {
                callback(IoEvent::Deferred, nullptr);
            }
        }
        // The storage goes back to the list, so that later polls' rounds do
        // not allocate, unless a callback has asked again meanwhile.
        if (deferred_.empty()) {
            due.clear();
            deferred_.swap(due);
        }
    }
}

}  // namespace kestrune
