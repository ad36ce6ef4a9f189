#pragma once
// Keeps the calling thread on one CPU for a scope. Round trips between two
// threads are mostly wake-ups; pinning the client and the echo thread to
// CPUs of their own takes the scheduler's migrations out of the comparison.
// On a machine with a single CPU, or where affinity cannot be set, it does
// nothing.

#include <pthread.h>
#include <sched.h>

#include <cstddef>

namespace kestrune::bench {

class PinnedToCpu {
public:
    // With `wanted` false it leaves the thread where it is.
    explicit PinnedToCpu(std::size_t cpu, bool wanted = true) {
        if (!wanted || pthread_getaffinity_np(pthread_self(), sizeof previous_, &previous_) != 0 ||
            CPU_COUNT(&previous_) < 2 || !CPU_ISSET(cpu, &previous_)) {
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
