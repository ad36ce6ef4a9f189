// SPDX-License-Identifier: MIT
#include "tests/soak/ProcessFigures.h"

#include <unistd.h>

#include <fstream>

namespace kestrune::soak {

// Takes the second field, counted in pages, and converts it to KiB; if nothing can be read, the
// result is 0.
std::uint64_t ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    std::uint64_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

}  // namespace kestrune::soak
