// SPDX-License-Identifier: MIT
#pragma once
// The resolver's own words for a host name that does not resolve.

#include <string>

namespace kestrune {

// Looks `host` up once more as an IPv4 stream address and returns the
// resolver's reason for failing ("Name or service not known"), or nothing
// when the look-up succeeds this time.
std::string ResolverReason(const std::string& host);

}  // namespace kestrune
