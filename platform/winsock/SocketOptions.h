// SPDX-License-Identifier: MIT
#pragma once
// Socket options in Windows Sockets' terms, translated to Linux's: the option
// numbers differ, SO_LINGER's value is two 16-bit values on Windows but two
// ints on Linux, and TCP_INFO is the kernel's own structure.

namespace kestrune {

struct TcpConnectionInfo;

// Sets the option on `fd`. Returns 0, or SOCKET_ERROR with the thread's last
// socket error set: 10014 for a missing or wrongly sized value, 10042 for an
// option the layer does not know, 10022 for an unknown level.
int SetSocketOption(int fd, int level, int option, const void* value, int length);

// Reads TCP_INFO of `fd` into `info`. Returns 0, or SOCKET_ERROR with the
// thread's last socket error set: 10014 for a null `info`, 10057 while the
// socket has no connection (it connects, or it has closed).
int ReadTcpInfo(int fd, TcpConnectionInfo* info);

}  // namespace kestrune
