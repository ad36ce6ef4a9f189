// SPDX-License-Identifier: MIT
#pragma once
// Writes to a descriptor from a thread of its own, so that a reader that does
// not keep up holds back that thread instead of the message loop. The loop
// thread waits only once more than a given amount is queued, and that wait
// ends early when another descriptor (the termination signals) is readable.

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <thread>

namespace kestrune {

class BackgroundWriter {
public:
    enum class Outcome {
        Done,         // the bytes are queued or written
        Interrupted,  // the interrupting descriptor became readable first
        Failed,       // a write failed; Error() says why and nothing more is written
    };

    // `limit`: the queued bytes beyond which Write waits for the reader.
    BackgroundWriter(int fd, std::size_t limit);
    // Waits for no reader: the bytes still queued are dropped, and a write
    // that blocks is left to end with the process.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues a copy of the bytes, then waits while more than the limit is
    // queued. `interruptFd` < 0 waits without interruption.
    Outcome Write(std::span<const char> bytes, int interruptFd);
    // Waits until every queued byte has been written; a wait past `timeout`
    // counts as interrupted.
    Outcome Drain(int interruptFd, std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    // The errno of the write that failed, or 0.
    int Error() const;

private:
    struct Shared;
    Outcome WaitUntilQueuedAtMost(std::size_t size, int interruptFd, std::chrono::milliseconds timeout);

    std::shared_ptr<Shared> shared_;
    std::size_t limit_;
    std::thread thread_;
};

}  // namespace kestrune
