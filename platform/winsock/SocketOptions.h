// SPDX-License-Identifier: MIT
#pragma once
// setsockopt in Windows Sockets' terms, translated to Linux's: the option
// numbers differ, and SO_LINGER's value is two 16-bit values on Windows
// but two ints on Linux.

namespace kestrune {

// Sets the option on `fd`. Returns 0, or SOCKET_ERROR with the thread's last
// socket error set: 10014 for a missing or wrongly sized value, 10042 for an
// option the layer does not know, 10022 for an unknown level.
int SetSocketOption(int fd, int level, int option, const void* value, int length);

}  // namespace kestrune
