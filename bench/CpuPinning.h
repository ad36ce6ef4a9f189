// SPDX-License-Identifier: MIT
#pragma once
// Keeps the calling thread on one CPU for a scope. Round trips between two
// threads are mostly wake-ups; placing the client and the echo thread on
// CPUs chosen beforehand takes the scheduler's migrations out of the
// comparison. On a machine with a single CPU, or where affinity cannot be
// set, it does nothing.

#include <pthread.h>
#include <sched.h>

#include <cstddef>

namespace kestrune::bench {

// The CPUs the process may run on, as the first call found them. Run() asks
// before it pins anything, so that a thread made by a pinned one can still be
// pinned to any of them.
inline const cpu_set_t& ProcessCpus() {
    static const cpu_set_t cpus = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) {
            CPU_ZERO(&set);
        }
        return set;
    }();
    return cpus;
}

class PinnedToCpu {
public:
    // With `wanted` false it leaves the thread where it is.
    explicit PinnedToCpu(std::size_t cpu, bool wanted = true) {
        const cpu_set_t& available = ProcessCpus();
        if (!wanted || CPU_COUNT(&available) < 2 || !CPU_ISSET(cpu, &available) ||
            pthread_getaffinity_np(pthread_self(), sizeof previous_, &previous_) != 0) {
            return;
        }
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(cpu, &only);
        pinned_ = pthread_setaffinity_np(pthread_self(), sizeof only, &only) == 0;
    }
    ~PinnedToCpu() {
        if (pinned_) {
            pthread_setaffinity_np(pthread_self(), sizeof previous_, &previous_);
        }
    }
    PinnedToCpu(const PinnedToCpu&) = delete;
    PinnedToCpu& operator=(const PinnedToCpu&) = delete;

private:
    cpu_set_t previous_{};
    bool pinned_ = false;
};

}  // namespace kestrune::bench
