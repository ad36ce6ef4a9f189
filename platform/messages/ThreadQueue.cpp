// SPDX-License-Identifier: MIT
#include "platform/messages/ThreadQueue.h"

#include <sys/epoll.h>

#include <array>
#include <memory>
#include <system_error>

#include "platform/messages/PollTokens.h"

namespace kestrune {
namespace {

// Under a steady stream of posted messages the loop would never find the
// posted queue empty, and polling before every message would cost a system
// call each. It polls when the queue runs empty and otherwise after this many
// messages, so that descriptors and timers are not starved.
constexpr std::size_t kPollInterval = 32;

// Ready descriptors handled per poll; more simply wait for the next poll,
// since epoll is level-triggered.
constexpr std::size_t kPollBatch = 64;

enum class Lifetime : unsigned char { NotCreated, Alive, Destroyed };

// Both trivially destructible: they can still be read after the thread's
// queue is gone, when static destructors run after main has returned.
thread_local Lifetime lifetime = Lifetime::NotCreated;
thread_local ThreadQueue* current = nullptr;

struct QueueOwner {
    std::unique_ptr<ThreadQueue> queue;

    ~QueueOwner() {
        // Marked first: destroying windows and watches runs their owners'
        // code, which may call back in and must find no queue.
        lifetime = Lifetime::Destroyed;
        current = nullptr;
        queue.reset();
    }
};

thread_local QueueOwner owner;

}  // namespace

ThreadQueue* ThreadQueue::Current() {
    if (lifetime == Lifetime::NotCreated) {
        owner.queue = std::make_unique<ThreadQueue>();
        current = owner.queue.get();
        lifetime = Lifetime::Alive;
    }
    return current;
}

ThreadQueue* ThreadQueue::Existing() {
    return current;
}

ThreadQueue::ThreadQueue() {
    if (const int error = epoll_.Add(wakeup_.Fd(), EPOLLIN, PollToken::Wakeup)) {
        throw std::system_error(error, std::generic_category(), "epoll_ctl");
    }
    if (const int error = epoll_.Add(timerFd_.Fd(), EPOLLIN, PollToken::Timer)) {
        throw std::system_error(error, std::generic_category(), "epoll_ctl");
    }
}

bool ThreadQueue::Post(const MSG& message) {
    if (!windows_.Contains(message.hwnd)) {
        return false;
    }
    // While posted messages or a quit request wait, the wake-up descriptor is
    // readable, so that a loop watching MessageLoopFd() from outside notices them.
    // Only the first one after an idle moment has to signal.
    // A watch callback posts from inside a get, which goes on to take what it
    // posted; signalling then would only cost a write now and a read later.
    const bool wasIdle = posted_.empty() && !quitRequested_;
    posted_.push_back(message);
    if (wasIdle && notifyingWatches_ == 0) {
        wakeup_.Signal();
    }
    return true;
}

void ThreadQueue::RequestQuit(int exitCode) {
    const bool wasIdle = posted_.empty() && !quitRequested_;
    quitRequested_ = true;
    quitCode_ = exitCode;
    if (wasIdle) {
        wakeup_.Signal();
    }
}

bool ThreadQueue::Next(MSG& message, Removal removal, Waiting waiting) {
    for (;;) {
        // 1. Poll: turn ready descriptors into work. Wait in the kernel only
        //    when there is nothing to give; the timerfd ends the wait at the
        //    next timer deadline.
        const bool mustWait = waiting == Waiting::Block && !HasWork();
        const bool mayLook = waiting != Waiting::Queued && posted_.empty();
        if (mustWait || mayLook || takenSincePoll_ >= kPollInterval) {
            Poll(mustWait ? Waiting::Block : Waiting::Return);
        }
        // 2. Posted messages, in the order they were posted.
        if (TakePosted(message, removal)) {
            return true;
        }
        // 3. The quit request, once no posted message is ahead of it.
        if (TakeQuit(message, removal)) {
            return true;
        }
        // 4. Timer ticks, made now from the timers' due flags.
        if (TakeTimerTick(message, removal)) {
            return true;
        }
        if (waiting != Waiting::Block) {
            return false;
        }
    }
}

bool ThreadQueue::HasWork() const {
    return !posted_.empty() || quitRequested_ || timers_.MayHaveDue();
}

void ThreadQueue::Poll(Waiting waiting) {
    // On the stack: a watch callback may run a nested loop, which polls too.
    // Left uninitialised: the kernel fills what it reports.
    std::array<epoll_event, kPollBatch> ready;
    watches_.RunDeferred();
    struct NotifyingWatches {
        int& depth;
        explicit NotifyingWatches(int& d) : depth(d) { ++depth; }
        ~NotifyingWatches() { --depth; }
        NotifyingWatches(const NotifyingWatches&) = delete;
        NotifyingWatches& operator=(const NotifyingWatches&) = delete;
    };
    std::size_t count = 0;
    if (watches_.WaitsInRing()) {
        // Receives through the ring are handed to their watches inside the
        // wait; the epoll set is looked at only when the ring saw it ready.
        bool epollReady = false;
        {
            const NotifyingWatches notifying(notifyingWatches_);
            epollReady = watches_.WaitInRing(waiting == Waiting::Block);
        }
        count = epollReady ? epoll_.Wait(ready, 0) : 0;
    } else {
        count = epoll_.Wait(ready, waiting == Waiting::Block ? -1 : 0);
    }
    takenSincePoll_ = 0;

    // The queue's own bookkeeping comes before any callback runs, so that a
    // callback that throws cannot leave a drained timerfd with its timers
    // never marked due (the next wait would then sleep through them).
    bool wakeupReady = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t token = ready[i].data.u64;
        if (token == PollToken::Wakeup) {
            wakeupReady = true;
        } else if (token == PollToken::Timer) {
            timerFd_.Drain();
        }
    }
    // Without timers there is nothing to expire, and no clock to read.
    if (timers_.NextDeadline()) {
        timers_.Expire(MonotonicClock::now());
    }
    RearmTimerFd();
    // Drained only when nothing waits any more; see Post().
    if (wakeupReady && posted_.empty() && !quitRequested_) {
        wakeup_.Drain();
    }

    const NotifyingWatches notifying(notifyingWatches_);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t token = ready[i].data.u64;
        if (token >= PollToken::FirstWatch) {
            watches_.Notify(token, ready[i].events);
        }
    }
}

bool ThreadQueue::TakePosted(MSG& message, Removal removal) {
    while (!posted_.empty()) {
        const MSG& next = posted_.front();
        // The window was deallocated after the message was posted.
        if (!windows_.Contains(next.hwnd)) {
            posted_.pop_front();
            continue;
        }
        message = next;
        if (removal == Removal::Remove) {
            posted_.pop_front();
            ++takenSincePoll_;
        }
        return true;
    }
    return false;
}

bool ThreadQueue::TakeQuit(MSG& message, Removal removal) {
    if (!quitRequested_) {
        return false;
    }
    message = MSG{0, WM_QUIT, static_cast<WPARAM>(quitCode_), 0};
    if (removal == Removal::Remove) {
        quitRequested_ = false;
    }
    return true;
}

bool ThreadQueue::TakeTimerTick(MSG& message, Removal removal) {
    const auto tick = timers_.TakeDue(removal);
    if (!tick) {
        return false;
    }
    message = MSG{tick->window, WM_TIMER, tick->id, tick->callbackToken};
    return true;
}

bool ThreadQueue::SetTimer(HWND window, UINT_PTR id, MonotonicClock::duration period, TIMERPROC callback) {
    if (!windows_.Contains(window)) {
        return false;
    }
    if (!timers_.Set(window, id, period, callback, MonotonicClock::now())) {
        return false;
    }
    RearmTimerFd();
    return true;
}

bool ThreadQueue::KillTimer(HWND window, UINT_PTR id) {
    if (!timers_.Kill(window, id)) {
        return false;
    }
    RearmTimerFd();
    return true;
}

void ThreadQueue::KillTimers(HWND window) {
    timers_.KillAll(window);
    RearmTimerFd();
}

}  // namespace kestrune
