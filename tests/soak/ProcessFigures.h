// SPDX-License-Identifier: MIT
#pragma once
// What the soak watches of its own process.

#include <cstddef>
#include <cstdint>

namespace kestrune::soak {

// Resident memory in KiB, from /proc/self/statm.
std::uint64_t ResidentKiB();

}  // namespace kestrune::soak
