// SPDX-License-Identifier: MIT
#pragma once
// How this test binary runs: optimised, under a sanitizer, or under
// valgrind's memcheck. The last two make a loop's thread many times slower,
// and a test that moves many bytes or makes many connections scales them down
// there instead of running for minutes.

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace kestrune::testing {

enum class RunSpeed { Full, Sanitized, Memcheck };

inline RunSpeed CurrentRunSpeed() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return RunSpeed::Sanitized;
#elif defined(RUNNING_ON_VALGRIND)
    return RUNNING_ON_VALGRIND ? RunSpeed::Memcheck : RunSpeed::Full;
#else
    return RunSpeed::Full;
#endif
}

}  // namespace kestrune::testing
