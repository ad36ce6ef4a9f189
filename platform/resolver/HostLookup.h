// SPDX-License-Identifier: MIT
#pragma once
// gethostbyname over the system resolver, with Windows Sockets' ownership rule:
// the entry belongs to the layer, one per thread, and stays valid until the
// same thread looks up another name.

#include <kestrune/winsock/HostAddresses.h>
#include <kestrune/winsock/Winsock.h>

namespace kestrune {

// Returns the thread's host entry for `name`, or null with the thread's last
// socket error set. A name in a form that inet_addr accepts is taken as the
// address without a look-up; a null or empty name means this machine.
hostent_* LookUpHost(const char* name);

// Every address of `name` for `family` (AF_INET_, AF_INET6_ or AF_UNSPEC_), in
// the system resolver's order, or its error with the resolver's own words.
// Blocks while the resolver works.
void LookUpAddresses(const char* name, int family, HostAddressReply& reply);

}  // namespace kestrune
