// SPDX-License-Identifier: MIT
#include "bench/OwnThread.h"

#include <thread>

namespace kestrune::bench {

// Runs the work through Guarded on a new thread, joined before the outcome is read.
Outcome OnThreadOfItsOwn(const std::function<Outcome()>& work) {
    Outcome outcome;
    std::thread thread([&] { outcome = Guarded(work); });
    thread.join();
    return outcome;
}

}  // namespace kestrune::bench
