// SPDX-License-Identifier: MIT
#pragma once
// Counts the system calls the calling thread makes, with the kernel's own
// counter on the raw_syscalls:sys_enter tracepoint (perf_event_open). Unlike a
// tracer, it does not slow the calls it counts, so the count is not inflated
// by extra wake-ups. Unavailable without tracefs or without the permission to
// open tracepoint counters (perf_event_paranoid); the figure is then omitted.

#include <cstdint>
#include <optional>

#include "platform/messages/UniqueFd.h"

namespace kestrune::bench {

class SyscallCounter {
public:
    SyscallCounter();
    // System calls of this thread since construction.
    std::optional<std::uint64_t> Count() const;

private:
    UniqueFd counter_;
};

}  // namespace kestrune::bench
