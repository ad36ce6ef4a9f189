// SPDX-License-Identifier: MIT
#pragma once
// A submission and completion ring (io_uring) of one thread, with a group of
// receive buffers that the kernel picks from as data arrives.
//
// The loop uses it for one thing a readiness set cannot do: a receive that is
// waited for and carried out in the same system call. Completions are handed
// to the sink as soon as any call into the kernel has made them, before that
// call returns to its caller, so that bytes taken by the ring are never
// overtaken by a direct read of the same socket.
//
// The ring is made with the kernel's single-issuer, deferred task-run setup:
// its work runs only inside the owning thread's own Enter calls.

#include <linux/io_uring.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/messages/UniqueFd.h"

namespace kestrune {

class IoUring {
public:
    // What completed: the request's user data, its result (bytes or -errno),
    // and the bytes received into one of the ring's buffers, if any. The
    // buffer goes back to the kernel when the sink returns.
    using Sink = std::function<void(std::uint64_t userData, int result, std::span<const std::byte> received)>;

    // Null when the kernel offers no such ring (too old, or turned off for
    // this process).
    static std::unique_ptr<IoUring> Create(Sink sink);
    // The receive buffers, made on first need; false when the kernel takes
    // no buffer group. Receive() needs them.
    bool ProvideBuffers();
    ~IoUring();
    IoUring(const IoUring&) = delete;
    IoUring& operator=(const IoUring&) = delete;

    static constexpr std::size_t kBufferSize = 16 * 1024;

    int Fd() const { return ring_.Get(); }

    // Makes sure that the next `count` requests can be queued without
    // submitting (and so without handing out completions) first.
    void MakeRoom(unsigned count);
    // Each queues one request, to be submitted with the next Enter; a full
    // queue is entered first.
    void Receive(int fd, std::size_t maxLength, std::uint64_t userData);
    void PollReadable(int fd, std::uint64_t userData);
    void Cancel(std::uint64_t target, std::uint64_t userData);

    // Submits what is queued, runs the ring's pending work and hands every
    // completion to the sink; with `wait`, first waits for at least one.
    // A signal ends the wait early. A wait throws std::system_error when the
    // ring cannot be entered at all.
    void Enter(bool wait);
    bool HasQueued() const { return queued_ != 0; }
    unsigned InFlight() const { return inFlight_; }

private:
    struct Mapping {
        void* address = nullptr;
        std::size_t length = 0;
        void Reset();
        ~Mapping() { Reset(); }
        Mapping() = default;
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;
    };

    IoUring(UniqueFd ring, Sink sink);
    bool Map(const io_uring_params& params);
    io_uring_sqe& NextEntry();
    void Reap();
    void GiveBack(unsigned id);

    UniqueFd ring_;
    Sink sink_;
    Mapping rings_;
    Mapping entries_;
    Mapping bufferRing_;
    std::unique_ptr<std::byte[]> buffers_;

    // Submission side.
    unsigned* sqTail_ = nullptr;
    unsigned* sqHead_ = nullptr;
    unsigned sqMask_ = 0;
    unsigned sqEntries_ = 0;
    unsigned* sqArray_ = nullptr;
    unsigned* sqFlags_ = nullptr;
    io_uring_sqe* sqes_ = nullptr;
    unsigned queued_ = 0;
    // Requests submitted or queued whose completion has not been reaped.
    unsigned inFlight_ = 0;

    // Completion side.
    unsigned* cqHead_ = nullptr;
    unsigned* cqTail_ = nullptr;
    unsigned cqMask_ = 0;
    io_uring_cqe* cqes_ = nullptr;

    // The buffer group.
    io_uring_buf_ring* buffersRing_ = nullptr;
    std::uint16_t buffersTail_ = 0;
};

}  // namespace kestrune
