// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace kestrune {

// Writes all `size` bytes to `fd`, retrying after interruptions and waiting
// while a non-blocking descriptor is full. Returns 0, or the errno of the
// failure that stopped it (EPIPE when the reader went away).
int WriteFully(int fd, const void* data, std::size_t size);

}  // namespace kestrune
