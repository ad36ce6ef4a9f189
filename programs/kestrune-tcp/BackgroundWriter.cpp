// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/BackgroundWriter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/messages/UniqueFd.h"
#include "programs/kestrune-tcp/WriteFully.h"

namespace kestrune {

// What the writing thread and the owner share; the thread keeps it alive when
// the owner leaves it blocked in a write.
struct BackgroundWriter::Shared {
    // Borrowed and never closed here. A detached thread may still be writing to it after the
    // BackgroundWriter is gone.
    int fd;
    // Guards the queue, `queued`, `error` and `closing`; `fd` is set before the thread starts and
    // then only read.
    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::string> chunks;
    std::size_t queued = 0;  // bytes in `chunks` and in the write under way
    int error = 0;
    bool closing = false;
    // Counts the writer's steps, so that the owner can wait for them with poll.
    UniqueFd progress{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};

    void SignalProgress() const {
        const std::uint64_t one = 1;
        // The write can be ignored: it fails for want of room only when the counter is nearly
        // full, and then the descriptor is readable anyway.
        [[maybe_unused]] const ssize_t ignored = ::write(progress.Get(), &one, sizeof one);
    }

    void Run() {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [this] { return closing || !chunks.empty(); });
                // Tested before the queue is looked at, so closing drops chunks that still wait.
                if (closing) {
                    return;
                }
                // Moved out so that the write below runs without the lock and the owner can go on
                // queueing.
                chunk = std::move(chunks.front());
                chunks.pop_front();
            }
            const int failure = WriteFully(fd, chunk.data(), chunk.size());
            {
                std::scoped_lock lock(mutex);
                // A chunk counts as queued until it is written whole; with one chunk of 60 bytes,
                // `queued` goes from 60 to 0 in one step.
                queued -= chunk.size();
                if (failure != 0) {
                    error = failure;
                    chunks.clear();
                    // Nothing will be written any more. The zero also lets the destructor join
                    // this thread.
                    queued = 0;
                }
            }
            // Comes after the update, so that a woken owner finds the new state.
            SignalProgress();
            if (failure != 0) {
                return;
            }
        }
    }
};

BackgroundWriter::BackgroundWriter(int fd, std::size_t limit) : shared_(std::make_shared<Shared>()), limit_(limit) {
    shared_->fd = fd;
    // Thrown before the thread exists, since destroying a joinable std::thread would end the
    // program.
    if (!shared_->progress.Valid()) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    // The thread holds its own reference to the shared state and none to this object, which may go
    // first.
    thread_ = std::thread([shared = shared_] { shared->Run(); });
}

BackgroundWriter::~BackgroundWriter() {
    bool idle = false;
    {
        std::scoped_lock lock(shared_->mutex);
        shared_->closing = true;
        // With nothing queued and no write under way the thread cannot be blocked on a reader, so
        // joining it is quick.
        idle = shared_->queued == 0;
    }
    shared_->work.notify_one();
    if (idle) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

BackgroundWriter::Outcome BackgroundWriter::Write(std::span<const char> bytes, int interruptFd) {
    if (bytes.empty()) {
        return Error() == 0 ? Outcome::Done : Outcome::Failed;
    }
    {
        std::scoped_lock lock(shared_->mutex);
        if (shared_->error != 0) {
            return Outcome::Failed;
        }
        shared_->chunks.emplace_back(bytes.begin(), bytes.end());
        shared_->queued += bytes.size();
    }
    shared_->work.notify_one();
    // With a limit of 100, two writes of 60 bytes make 120 queued: the second waits until the
    // first chunk is out and 60 remain.
    return WaitUntilQueuedAtMost(limit_, interruptFd, std::chrono::milliseconds::max());
}

BackgroundWriter::Outcome BackgroundWriter::Drain(int interruptFd, std::chrono::milliseconds timeout) {
    return WaitUntilQueuedAtMost(0, interruptFd, timeout);
}

int BackgroundWriter::Error() const {
    std::scoped_lock lock(shared_->mutex);
    return shared_->error;
}

BackgroundWriter::Outcome BackgroundWriter::WaitUntilQueuedAtMost(std::size_t size, int interruptFd,
                                                                  std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout == std::chrono::milliseconds::max();
    const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
    for (;;) {
        {
            std::scoped_lock lock(shared_->mutex);
            if (shared_->error != 0) {
                return Outcome::Failed;
            }
            if (shared_->queued <= size) {
                return Outcome::Done;
            }
        }
        // A step that the writer makes after the test above still shows:
        // the event counter keeps it until it is read.
        int pollTimeoutMs = -1;
        if (!forever) {
            // Rounded up, because a remainder of 0.4 ms cut to 0 would count as a timeout too
            // early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return Outcome::Interrupted;
            }
            // poll takes an int. A longer wait is cut into pieces, as the loop works out the rest
            // again.
            pollTimeoutMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
        }
        pollfd fds[2] = {{shared_->progress.Get(), POLLIN, 0}, {interruptFd, POLLIN, 0}};
        // Without an interrupting descriptor only the first entry is polled, and the second keeps
        // its zero `revents` for the test below.
        if (::poll(fds, interruptFd >= 0 ? 2 : 1, pollTimeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Outcome::Interrupted;  // no way left to wait
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return Outcome::Interrupted;
        }
        std::uint64_t steps = 0;
        // Resets the counter to zero, or the next poll would return at once. The descriptor does
        // not block, so an empty counter does no harm.
        [[maybe_unused]] const ssize_t ignored = ::read(shared_->progress.Get(), &steps, sizeof steps);
    }
}

}  // namespace kestrune
