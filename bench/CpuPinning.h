// SPDX-License-Identifier: MIT
#pragma once
// Keeps the calling thread on one CPU for a scope. Round trips between two
// threads are mostly wake-ups; placing the client and the echo thread on
// CPUs chosen beforehand takes the scheduler's migrations out of the
// comparison. CPUs are counted within the process's own set, so that
// `taskset -c 6,7 tcp_bench` puts "CPU 0" on CPU 6 and keeps the benchmark
// off CPUs that other work holds. On a machine with a single CPU, or where
// affinity cannot be set, it does nothing.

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

// The `index`th CPU (from 0) of the process's set; CPU_SETSIZE when the set
// is smaller.
inline std::size_t NthProcessCpu(std::size_t index) {
    const cpu_set_t& available = ProcessCpus();
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &available) && index-- == 0) {
            return cpu;
        }
    }
    return CPU_SETSIZE;
}

class PinnedToCpu {
public:
    // `index` counts the CPUs of the process's set; with `wanted` false it
    // leaves the thread where it is.
    explicit PinnedToCpu(std::size_t index, bool wanted = true) {
        const std::size_t cpu = NthProcessCpu(index);
        if (!wanted || CPU_COUNT(&ProcessCpus()) < 2 || cpu == CPU_SETSIZE ||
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
