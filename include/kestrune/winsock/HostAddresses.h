// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// What a look-up of both address families answers, and how the asynchronous
/// look-up of the socket layer reports (WSAAsyncGetAddrInfo in SocketApi.h).

#include <kestrune/Export.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <kestrune/winsock/Winsock.h>

struct sockaddr;

namespace kestrune {

/// One address of a host: AF_INET_ (the first 4 bytes) or AF_INET6_ (16 bytes),
/// in network byte order.
struct HostAddress {
    int family = AF_INET_;                 ///< AF_INET_ or AF_INET6_
    std::array<std::uint8_t, 16> bytes{};  ///< the address; IPv4 uses the first 4, the rest stay 0
    /// Same family and same bytes.
    /// \return whether they are equal.
    bool operator==(const HostAddress&) const = default;
};

/// The answer of a look-up: the addresses in the resolver's order, or an error
/// code (11001 to 11004, or a socket error) with the resolver's own words.
struct HostAddressReply {
    int error = 0;                       ///< 0, or why no address came back
    std::string reason;                  ///< the resolver's words for `error`, or empty
    std::vector<HostAddress> addresses;  ///< in the resolver's order, without repeats
};

/// The handle of an asynchronous look-up: never 0, never handed out twice.
using LookupRequest = std::uint32_t;

// The socket layer's look-ups of both families; each forwards to the current
// SocketApi, which describes them.

/// \copydoc kestrune::SocketApi::GetAddrInfo
KESTRUNE_API void GetAddrInfo(const char* name, int family, HostAddressReply& reply);
/// \copydoc kestrune::SocketApi::WSAAsyncGetAddrInfo
KESTRUNE_API LookupRequest WSAAsyncGetAddrInfo(HWND window, UINT message, const char* name, int family);
/// \copydoc kestrune::SocketApi::WSATakeAddrInfo
KESTRUNE_API bool WSATakeAddrInfo(LookupRequest request, HostAddressReply& reply);
/// \copydoc kestrune::SocketApi::WSACancelAsyncRequest
KESTRUNE_API int WSACancelAsyncRequest(LookupRequest request);

/// The standard text of an address ("10.0.0.7", "::1").
/// \param address the address.
/// \return its text, IPv6 without brackets.
KESTRUNE_API std::string HostAddressText(const HostAddress& address);
/// Reads an IPv4 or IPv6 literal, the latter also in brackets ("[::1]").
/// \param text the literal.
/// \param address the address read.
/// \return false for anything else, names included.
KESTRUNE_API bool ParseHostAddress(const std::string& text, HostAddress& address);
/// Adds a system socket address of either family to `list`, unless the list
/// has it already (resolvers repeat an address for every socket type).
/// \param address a system `sockaddr_in` or `sockaddr_in6`; other families are skipped.
/// \param list the addresses so far.
KESTRUNE_API void AppendHostAddress(const ::sockaddr* address, std::vector<HostAddress>& list);

}  // namespace kestrune
