// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include "bench/Contender.h"

namespace kestrune::bench {

// Runs `work` on a thread of its own, which starts where the caller is
// allowed to run. A loop that another event loop waits on receives through
// readiness for good: taken on the benchmark's own thread, such figures
// would turn the ring off for every contender measured after them. An
// exception becomes a failed outcome.
Outcome OnThreadOfItsOwn(const std::function<Outcome()>& work);

}  // namespace kestrune::bench
