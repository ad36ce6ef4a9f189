// SPDX-License-Identifier: MIT
#pragma once
// The TLS tables: bulk receive, round trips and full handshakes against the
// bench's TLS server, each contender beside the raw OpenSSL loop.

#include "bench/BenchOptions.h"

namespace kestrune::bench {

// Whether `options.only` names a TLS contender (or nothing).
bool TlsTablesChosen(const BenchOptions& options);

// Makes the bench's CA and server certificate, measures and prints. Returns
// the number of rows that failed their check.
int RunTlsTables(const BenchOptions& options);

}  // namespace kestrune::bench
