// SPDX-License-Identifier: MIT
#pragma once
// The system's socket headers, for the files that work on POSIX sockets.
//
// glibc defines htons, ntohs, htonl and ntohl as macros when optimising. Those
// would rewrite the layer's own functions of the same names (declared in
// Winsock.h), so every file of the layer includes the system headers through
// this one, which takes the macros away again. The layer converts byte order
// with its own functions.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#undef htons
#undef ntohs
#undef htonl
#undef ntohl
