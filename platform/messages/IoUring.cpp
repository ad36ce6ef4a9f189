// SPDX-License-Identifier: MIT
#include "platform/messages/IoUring.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

// Memcheck cannot see the kernel write the receive buffers; its client
// requests cost a few instructions when not running under it. Without its
// headers, the marking is left out.
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_DEFINED(address, length) static_cast<void>(0)
#endif

namespace kestrune {
namespace {

constexpr unsigned kEntries = 256;
constexpr unsigned kBufferCount = 16;  // a power of two, as the kernel wants
constexpr std::uint16_t kBufferGroup = 0;
// The destructor's cancellations carry this; the sink is gone by then.
constexpr std::uint64_t kTeardown = 0;

int Setup(unsigned entries, io_uring_params& params) {
    return static_cast<int>(::syscall(__NR_io_uring_setup, entries, &params));
}

int Register(int ring, unsigned opcode, void* argument, unsigned count) {
    return static_cast<int>(::syscall(__NR_io_uring_register, ring, opcode, argument, count));
}

template <typename T>
T* At(void* base, std::size_t offset) {
    return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

}  // namespace

void IoUring::Mapping::Reset() {
    if (address != nullptr && address != MAP_FAILED) {
        ::munmap(address, length);
    }
    address = nullptr;
    length = 0;
}

std::unique_ptr<IoUring> IoUring::Create(Sink sink) {
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    UniqueFd ring(Setup(kEntries, params));
    if (!ring.Valid()) {
        return nullptr;
    }
    if ((params.features & IORING_FEAT_SINGLE_MMAP) == 0 || (params.features & IORING_FEAT_NODROP) == 0) {
        return nullptr;
    }
    std::unique_ptr<IoUring> result(new IoUring(std::move(ring), std::move(sink)));
    if (!result->Map(params)) {
        return nullptr;
    }
    return result;
}

IoUring::IoUring(UniqueFd ring, Sink sink) : ring_(std::move(ring)), sink_(std::move(sink)) {}

IoUring::~IoUring() {
    // Requests still in the kernel may write into the buffers: they are
    // cancelled, and their completions collected, before anything is freed.
    if (sqes_ == nullptr) {
        return;
    }
    sink_ = nullptr;
    for (int round = 0; round < 8 && inFlight_ > 0; ++round) {
        io_uring_sqe& entry = NextEntry();
        entry.opcode = IORING_OP_ASYNC_CANCEL;
        entry.cancel_flags = IORING_ASYNC_CANCEL_ANY;
        entry.user_data = kTeardown;
        Enter(false);
    }
    // A request the kernel would not let go of keeps its buffers: leaked
    // rather than written to after they were freed.
    if (inFlight_ > 0) {
        static_cast<void>(buffers_.release());
    }
}

bool IoUring::Map(const io_uring_params& params) {
    const std::size_t sqLength = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    const std::size_t cqLength = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    rings_.length = std::max(sqLength, cqLength);
    rings_.address =
        ::mmap(nullptr, rings_.length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, Fd(), IORING_OFF_SQ_RING);
    entries_.length = params.sq_entries * sizeof(io_uring_sqe);
    entries_.address =
        ::mmap(nullptr, entries_.length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, Fd(), IORING_OFF_SQES);
    if (rings_.address == MAP_FAILED || entries_.address == MAP_FAILED) {
        return false;
    }
    void* base = rings_.address;
    sqHead_ = At<unsigned>(base, params.sq_off.head);
    sqTail_ = At<unsigned>(base, params.sq_off.tail);
    sqMask_ = *At<unsigned>(base, params.sq_off.ring_mask);
    sqEntries_ = params.sq_entries;
    sqArray_ = At<unsigned>(base, params.sq_off.array);
    sqFlags_ = At<unsigned>(base, params.sq_off.flags);
    cqHead_ = At<unsigned>(base, params.cq_off.head);
    cqTail_ = At<unsigned>(base, params.cq_off.tail);
    cqMask_ = *At<unsigned>(base, params.cq_off.ring_mask);
    cqes_ = At<io_uring_cqe>(base, params.cq_off.cqes);
    sqes_ = static_cast<io_uring_sqe*>(entries_.address);
    return true;
}

bool IoUring::ProvideBuffers() {
    if (buffers_) {
        return true;
    }
    bufferRing_.length = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    bufferRing_.address =
        ::mmap(nullptr, bufferRing_.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bufferRing_.address == MAP_FAILED) {
        return false;
    }
    io_uring_buf_reg registration{};
    registration.ring_addr = reinterpret_cast<std::uint64_t>(bufferRing_.address);
    registration.ring_entries = kBufferCount;
    registration.bgid = kBufferGroup;
    if (Register(Fd(), IORING_REGISTER_PBUF_RING, &registration, 1) != 0) {
        bufferRing_.Reset();
        return false;
    }
    buffersRing_ = static_cast<io_uring_buf_ring*>(bufferRing_.address);
    buffers_ = std::make_unique_for_overwrite<std::byte[]>(kBufferCount * kBufferSize);
    for (unsigned id = 0; id < kBufferCount; ++id) {
        GiveBack(id);
    }
    return true;
}

// The kernel reads the buffer ring's tail only when it needs a buffer; the
// release store publishes the entry written before it. The entries are
// indexed from the ring's start: the header's flexible array member lands
// elsewhere when compiled as C++.
void IoUring::GiveBack(unsigned id) {
    io_uring_buf& slot = static_cast<io_uring_buf*>(bufferRing_.address)[buffersTail_ & (kBufferCount - 1)];
    slot.addr = reinterpret_cast<std::uint64_t>(buffers_.get() + static_cast<std::size_t>(id) * kBufferSize);
    slot.len = kBufferSize;
    slot.bid = static_cast<std::uint16_t>(id);
    ++buffersTail_;
    __atomic_store_n(&buffersRing_->tail, buffersTail_, __ATOMIC_RELEASE);
}

void IoUring::MakeRoom(unsigned count) {
    if (*sqTail_ - __atomic_load_n(sqHead_, __ATOMIC_ACQUIRE) + count > sqEntries_) {
        Enter(false);
    }
}

// Without a polling thread in the kernel, the entries are read only inside
// Enter; a full queue is submitted first.
io_uring_sqe& IoUring::NextEntry() {
    MakeRoom(1);
    const unsigned tail = *sqTail_;
    const unsigned index = tail & sqMask_;
    sqArray_[index] = index;
    io_uring_sqe& entry = sqes_[index];
    std::memset(&entry, 0, sizeof entry);
    __atomic_store_n(sqTail_, tail + 1, __ATOMIC_RELEASE);
    ++queued_;
    ++inFlight_;
    return entry;
}

void IoUring::Receive(int fd, std::size_t maxLength, std::uint64_t userData) {
    io_uring_sqe& entry = NextEntry();
    entry.opcode = IORING_OP_RECV;
    entry.fd = fd;
    entry.len = static_cast<std::uint32_t>(std::min(maxLength, kBufferSize));
    entry.flags = IOSQE_BUFFER_SELECT;
    entry.buf_group = kBufferGroup;
    entry.user_data = userData;
}

void IoUring::PollReadable(int fd, std::uint64_t userData) {
    io_uring_sqe& entry = NextEntry();
    entry.opcode = IORING_OP_POLL_ADD;
    entry.fd = fd;
    entry.poll32_events = POLLIN;
    entry.user_data = userData;
}

void IoUring::Cancel(std::uint64_t target, std::uint64_t userData) {
    io_uring_sqe& entry = NextEntry();
    entry.opcode = IORING_OP_ASYNC_CANCEL;
    entry.addr = target;
    entry.user_data = userData;
}

void IoUring::Enter(bool wait) {
    // The kernel answers EBUSY or EAGAIN while it cannot take the requests
    // yet (completions to flush first, or memory short for a moment); a few
    // tries are enough for the first, and the second must not spin.
    constexpr int kBusyTries = 16;
    int busyTries = 0;
    for (;;) {
        const long entered = ::syscall(__NR_io_uring_enter, Fd(), queued_, wait ? 1u : 0u, IORING_ENTER_GETEVENTS,
                                       nullptr, std::size_t{0});
        const int error = entered < 0 ? errno : 0;
        queued_ = *sqTail_ - __atomic_load_n(sqHead_, __ATOMIC_ACQUIRE);
        Reap();
        // A signal ends a wait early, and a full completion queue is flushed
        // below; anything else means the ring itself is broken, and waiting
        // on it again would spin. (A call that does not wait, as in a
        // destructor, leaves the failure to the next wait.)
        if (wait && error != 0 && error != EINTR && error != EBUSY && error != EAGAIN) {
            throw std::system_error(error, std::generic_category(), "io_uring_enter");
        }
        // Completions that did not fit wait in the kernel until asked for.
        const bool overflowed = (__atomic_load_n(sqFlags_, __ATOMIC_ACQUIRE) & IORING_SQ_CQ_OVERFLOW) != 0;
        const bool busy = error == EBUSY || error == EAGAIN;
        if (!overflowed && !busy) {
            return;
        }
        if (busy && ++busyTries == kBusyTries) {
            if (wait) {
                throw std::system_error(error, std::generic_category(), "io_uring_enter");
            }
            return;
        }
        wait = false;
    }
}

// A completion is taken off the ring before the sink sees it, so that a sink
// that enters the ring again (nested) never sees it twice.
void IoUring::Reap() {
    for (;;) {
        const unsigned head = *cqHead_;
        if (head == __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE)) {
            return;
        }
        const io_uring_cqe completion = cqes_[head & cqMask_];
        __atomic_store_n(cqHead_, head + 1, __ATOMIC_RELEASE);
        --inFlight_;
        std::span<const std::byte> received;
        const bool hasBuffer = (completion.flags & IORING_CQE_F_BUFFER) != 0;
        const unsigned id = completion.flags >> IORING_CQE_BUFFER_SHIFT;
        if (hasBuffer && completion.res > 0) {
            received = {buffers_.get() + static_cast<std::size_t>(id) * kBufferSize,
                        static_cast<std::size_t>(completion.res)};
            VALGRIND_MAKE_MEM_DEFINED(received.data(), received.size());
        }
        struct Returned {
            IoUring& ring;
            bool has;
            unsigned id;
            ~Returned() {
                if (has) {
                    ring.GiveBack(id);
                }
            }
        } returned{*this, hasBuffer, id};
        if (sink_) {
            sink_(completion.user_data, completion.res, received);
        }
    }
}

}  // namespace kestrune
