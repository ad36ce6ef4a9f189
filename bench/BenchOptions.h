#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune::bench {

struct BenchOptions {
    std::uint64_t volumeBytes = 256ull * 1024 * 1024;  // per bulk measurement
    int runs = 5;                                      // per throughput figure; the median is shown
    int roundTrips = 20000;                            // per round-trip measurement
    int cycles = 2000;                                 // per connect/close measurement
    int idleClients = 10000;
    std::string only;    // a part of the contenders' names; empty for all
    bool pinned = true;  // round trips with the client and the echo thread on CPUs of their own
};

// Nothing when the arguments are wrong or help was asked for; `message` then
// holds what to print.
std::optional<BenchOptions> ParseBenchOptions(std::span<const char* const> arguments, std::string& message);

}  // namespace kestrune::bench
