// SPDX-License-Identifier: MIT
#pragma once
// What the POSIX-backed socket layer (PosixSocketApi() in SocketApi.h) holds.

#include <cstddef>

namespace kestrune {

// Sockets the POSIX layer holds open, for checks that nothing is left behind.
std::size_t PosixOpenSocketCount();

}  // namespace kestrune
