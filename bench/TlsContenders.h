// SPDX-License-Identifier: MIT
#pragma once
// The contenders of the TLS rows. Each connects to 127.0.0.1, verifies the
// bench server's certificate against the CA in `caFile` and its address
// against the certificate, as a user's client would, and offers bulk
// receive, round trips and cycles (connect, full handshake, close).

#include <string>
#include <vector>

#include "bench/Contender.h"

namespace kestrune::bench {

// The hand-written OpenSSL loop on epoll, the reference of the TLS rows.
std::vector<Contender> TlsRawContenders(const std::string& caFile);
// TSimpleTCPClient with TLS, through both read paths.
std::vector<Contender> TlsClientContenders(const std::string& caFile);
// The libraries this build found that speak TLS.
std::vector<Contender> TlsPeerContenders(const std::string& caFile);

}  // namespace kestrune::bench
