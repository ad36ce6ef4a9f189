// SPDX-License-Identifier: MIT
#include "bench/SyscallCounter.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

namespace kestrune::bench {

namespace {

// Tries tracefs at its own mount point, then below debugfs. A file that is missing or unreadable
// fails the extraction, and the next path is tried.
std::optional<std::uint64_t> TracepointId() {
    for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                             "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
        std::ifstream file(path);
        std::uint64_t id = 0;
        if (file >> id) {
            return id;
        }
    }
    return std::nullopt;
}

int OpenCounter() {
    // Looked up once per process; a failed lookup is remembered as well.
    static const std::optional<std::uint64_t> id = TracepointId();
    if (!id) {
        return -1;
    }
    perf_event_attr attributes{};
    attributes.type = PERF_TYPE_TRACEPOINT;
    attributes.size = sizeof attributes;
    attributes.config = *id;
    attributes.sample_period = 0;
    // Pid 0 with CPU -1 follows the calling thread on whichever CPU it runs; the second -1 means
    // no event group.
    return static_cast<int>(::syscall(SYS_perf_event_open, &attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

}  // namespace

SyscallCounter::SyscallCounter() : counter_(OpenCounter()) {}

// The counter is only read, never reset, so later calls include earlier ones. The `read` here is
// itself a system call that the counter sees.
std::optional<std::uint64_t> SyscallCounter::Count() const {
    std::uint64_t count = 0;
    if (!counter_.Valid() || ::read(counter_.Get(), &count, sizeof count) != sizeof count) {
        return std::nullopt;
    }
    return count;
}

}  // namespace kestrune::bench
