// SPDX-License-Identifier: MIT
#pragma once
// The process's open file descriptors, for tests that check that what they
// opened was closed again.

#include <cstddef>

namespace kestrune::testing {

// How many descriptors the process has open, from /proc/self/fd (the
// descriptor that lists the folder not counted).
std::size_t OpenDescriptorCount();

}  // namespace kestrune::testing
