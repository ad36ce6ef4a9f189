// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune::bench {

// Where the round trips' client and echo threads run. On CPUs of their own,
// each trip waits for two cross-CPU wake-ups, as between a client and a
// server on different cores. On one CPU the two threads take turns, so a
// trip costs what both sides do, and the figure separates contenders by
// their work. Anywhere is left to the scheduler.
enum class TripCpus { Two, One, Any };

struct BenchOptions {
    std::uint64_t volumeBytes = 256ull * 1024 * 1024;  // per bulk measurement
    int runs = 5;                                      // per throughput figure; the median is shown
    int roundTrips = 20000;                            // per round-trip measurement
    int cycles = 2000;                                 // per connect/close measurement
    int handshakes = 1000;                             // per TLS handshake measurement
    int idleClients = 10000;
    std::string only;  // a part of the contenders' names, or parts separated by |; "TLS " comes before
                       // the TLS rows' names; empty for all
    std::vector<TripCpus> tripCpus{TripCpus::Two, TripCpus::One};  // a round-trip table each
};

// Nothing when the arguments are wrong or help was asked for; `message` then
// holds what to print.
std::optional<BenchOptions> ParseBenchOptions(std::span<const char* const> arguments, std::string& message);

}  // namespace kestrune::bench
