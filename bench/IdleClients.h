// SPDX-License-Identifier: MIT
#pragma once
// The memory that idle connected clients cost on one thread.

#include <cstdint>
#include <functional>

#include "bench/Contender.h"

namespace kestrune::bench {

struct IdleClientsMemory {
    int clients = 0;
    std::int64_t rssBeforeKiB = 0;
    std::int64_t rssAfterKiB = 0;
    double PerClientKiB() const { return static_cast<double>(rssAfterKiB - rssBeforeKiB) / clients; }
};

// Runs the contender's idle clients against a server thread that accepts and
// keeps every connection, and reads the resident set size before they are
// created and once all of them are connected. Throws when they fail. With
// `serve` set, the server's process calls it with each accepted connection
// (a TLS handshake, say) before it keeps the connection open.
using AcceptedConnection = std::function<void(int fd)>;
IdleClientsMemory MeasureIdleClients(const Contender& contender, int count, const AcceptedConnection& serve = {});

}  // namespace kestrune::bench
