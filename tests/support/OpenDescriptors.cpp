// SPDX-License-Identifier: MIT
#include "tests/support/OpenDescriptors.h"

#include <filesystem>

namespace kestrune::testing {

// Walks /proc/self/fd and takes one off for the walk's own descriptor: five entries give 4.
std::size_t OpenDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count - 1;
}

}  // namespace kestrune::testing
