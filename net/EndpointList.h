// SPDX-License-Identifier: MIT
#pragma once
// The endpoints a client fails over between: its own Host and Port first,
// then those of its FailoverHosts list, read here.
//
// The list is separated by commas, as libpq's and MongoDB's host lists are;
// blanks around an entry are dropped, and so are empty entries. An entry is
// `host`, `host:port`, an IPv6 address alone (`::1`), `[v6]` or `[v6]:port`;
// without a port it takes the client's Port. With afUnix an entry is a
// socket's path (or `@name` in the abstract namespace), taken whole.

#include <cstdint>
#include <string>
#include <vector>

#include <kestrune/net/AddressFamily.h>

namespace kestrune {

struct Endpoint {
    std::string host;        // a name, an address without brackets, or a path
    std::uint16_t port = 0;  // 0 with afUnix
    // False for an entry that is not in the form (an empty host, a bad
    // port); `host` then holds the entry's text, and its attempt fails.
    bool valid = true;
    bool operator==(const Endpoint&) const = default;
};

// The entries of `list`, in order.
std::vector<Endpoint> ParseEndpointList(const std::string& list, TAddressFamily family, std::uint16_t defaultPort);

// How CurrentHost() tells an endpoint: `host:port`, `[v6]:port`, or the path.
std::string EndpointText(const Endpoint& endpoint, TAddressFamily family);

}  // namespace kestrune
