// SPDX-License-Identifier: MIT
#pragma once
// The descriptor watches of one thread and their registrations in its epoll
// set. A watch is known by its token; the registry hands ready events to the
// watch's callback, filtered by the interest the watch has at that moment.
// It also owns the thread's io_uring ring, through which a watch may have the
// loop receive for it (WatchRegistryReceives.cpp).

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/messages/AbandonedWatches.h"
#include "platform/messages/Epoll.h"
#include "platform/messages/IoUring.h"
#include "platform/messages/IoWatch.h"

namespace kestrune {

class WatchRegistry {
public:
    explicit WatchRegistry(Epoll& epoll);
    ~WatchRegistry();
    WatchRegistry(const WatchRegistry&) = delete;
    WatchRegistry& operator=(const WatchRegistry&) = delete;

    std::uint64_t Add(int fd, IoWatch::Callback callback);
    void SetInterest(std::uint64_t token, unsigned interest);
    // WithDescriptor: the descriptor is closed right after, which takes it out
    // of the epoll set without a call here.
    enum class Leaving { Alone, WithDescriptor };
    void Remove(std::uint64_t token, Leaving leaving = Leaving::Alone);

    // Runs the callback of watch `token` for what epoll reported, unless the
    // watch is gone or no longer interested. The callback may do anything,
    // destroying its own watch included.
    void Notify(std::uint64_t token, std::uint32_t epollEvents);

    // Deferred calls: the loop runs them, in the order asked, before it next
    // waits on the epoll set. A call may ask for another, which runs then too.
    // False, and nothing is noted, when `token` is not one of this loop's
    // watches (a watch of another thread's loop, or one that is gone).
    bool CallBeforeNextPoll(std::uint64_t token);
    void RunDeferred();

    std::size_t Count() const { return watches_.size(); }
    bool Holds(std::uint64_t token) const { return watches_.contains(token); }

    // Receives through the loop's ring (see IoWatch::ReceiveThroughLoop).
    bool Receive(std::uint64_t token, std::size_t maxLength);
    bool ReceivePending(std::uint64_t token) const;
    void SettleReceives();
    // While receives are pending, the loop waits in the ring, which watches
    // the epoll set for it; otherwise it waits on the epoll set alone.
    bool WaitsInRing() const { return receiving_ > 0 || (ring_ && ring_->HasQueued()); }
    // Waits (or only looks, without `wait`) and hands out the ring's
    // completions; true when the epoll set has become readable meanwhile.
    bool WaitInRing(bool wait);
    // The loop is about to be waited on from outside through its epoll set,
    // which sees nothing of the ring: pending receives are cancelled (their
    // watches hear so) and no new ones are taken.
    void StopReceivingThroughLoop();

private:
    struct Watch {
        int fd = -1;
        unsigned char interest = 0;  // IoEvent bits
        bool registered = false;
        bool receiving = false;
        // Held here, in the entry: a callback is copied before it runs, so
        // one that destroys its own watch keeps running on a live object
        // (callbacks are small, and their copies do not allocate).
        IoWatch::Callback callback;
    };

    void Register(std::uint64_t token, Watch& watch, std::uint32_t events);
    void Unregister(std::uint64_t token, Watch& watch, Leaving leaving = Leaving::Alone);
    std::uint64_t HolderOf(int fd) const;
    bool Forget(std::uint64_t token, Leaving leaving);
    void CancelReceives(std::span<const std::uint64_t> tokens);
    void OpenRing();
    IoUring* Ring();
    void OnCompletion(std::uint64_t userData, int result, std::span<const std::byte> bytes);
    // Each report to a watch starts here: the returned lock is held while the
    // callback runs, and watches abandoned by then are gone.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> StartReport();

    Epoll& epoll_;
    const std::uint64_t id_;
    std::uint64_t nextWatch_ = 1;
    std::unordered_map<std::uint64_t, Watch> watches_;
    // Which watch currently holds the epoll registration of each descriptor
    // number. When a descriptor is closed and its number reused for a new
    // watch, the old watch must not remove the new one's registration.
    // Indexed by descriptor number, which the kernel keeps small and dense;
    // 0 for none.
    std::vector<std::uint64_t> registeredBy_;
    std::vector<std::uint64_t> deferred_;

    const std::shared_ptr<AbandonedWatches> abandoned_;
    std::unique_ptr<IoUring> ring_;
    bool ringRefused_ = false;  // not offered by the kernel, or stopped
    bool epollPollPending_ = false;
    bool epollReady_ = false;
    std::size_t receiving_ = 0;
};

}  // namespace kestrune
