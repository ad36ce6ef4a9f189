#include "tests/soak/ProcessFigures.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kestrune::soak {

std::uint64_t ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    std::uint64_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count - 1;  // the directory's own descriptor while it is listed
}

}  // namespace kestrune::soak
