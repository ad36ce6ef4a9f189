// SPDX-License-Identifier: MIT
#pragma once
// Windows Sockets' parser of IPv4 address text (inet_addr). Pure: it needs no
// started socket layer and touches no error state.

#include <cstdint>

namespace kestrune {

// Accepts a.b.c.d, a.b.c (the last number 16 bits), a.b (the last number 24
// bits) and a (32 bits); each number decimal, octal (leading 0) or hex (0x).
// Returns the address in network byte order, or INADDR_NONE_ for a null
// pointer, malformed text, and "255.255.255.255", which cannot be told apart
// from the failure.
std::uint32_t ParseInetAddr(const char* text);

// An IPv4 address given in host order (a.b.c.d as 0xaabbccdd), in network order.
std::uint32_t NetworkOrderAddress(std::uint32_t hostOrder);

}  // namespace kestrune
