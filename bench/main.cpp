// tcp_bench: what the TSimpleTCPClient component costs against plain sockets
// on loopback: bulk receive throughput, 64-byte round trips, and the memory
// of idle connected clients. Prints one table.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchOptions.h"
#include "bench/BulkReceive.h"
#include "bench/IdleClients.h"
#include "bench/LoopbackServer.h"
#include "bench/Median.h"
#include "bench/Peers.h"
#include "bench/RoundTrips.h"

namespace {

using namespace kestrune::bench;

constexpr double MiB = 1024.0 * 1024.0;

// Every client and every accepted connection holds a descriptor.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int Run(const BenchOptions& options) {
    RaiseDescriptorLimit();
    std::printf(
        "tcp_bench on 127.0.0.1: %.0f MiB per bulk run, %d runs per figure (median), "
        "%d round trips per run\n\n",
        static_cast<double>(options.volumeBytes) / MiB, options.runs, options.roundTrips);
    std::fflush(stdout);

    // First, while the heap is still small: later measurements leave freed
    // memory behind that would blur the resident-size difference.
    const IdleClientsMemory memory = MeasureIdleClients(options.idleClients);

    const std::vector<BulkReceiver> receivers = {BulkReceiver::PlainEpoll, BulkReceiver::OnRead,
                                                 BulkReceiver::OnDataAvailable};
    std::map<BulkReceiver, std::vector<BulkResult>> bulk;
    {
        const LoopbackServer sender(
            [volume = options.volumeBytes](kestrune::UniqueFd connection) { SendBulk(std::move(connection), volume); });
        // Interleaved, so that a slow phase of a shared machine hits every receiver alike.
        for (int run = 0; run < options.runs; ++run) {
            for (const BulkReceiver receiver : receivers) {
                bulk[receiver].push_back(MeasureBulkReceive(receiver, sender.Port(), options.volumeBytes));
            }
        }
    }

    std::vector<double> plainTrips;
    std::vector<double> clientTrips;
    {
        const LoopbackServer echo([](kestrune::UniqueFd connection) { Echo(std::move(connection)); });
        for (int run = 0; run < options.runs; ++run) {
            plainTrips.push_back(MeasurePlainRoundTrips(echo.Port(), options.roundTrips));
            clientTrips.push_back(MeasureClientRoundTrips(echo.Port(), options.roundTrips));
        }
    }

    const auto rates = [&](BulkReceiver receiver) {
        std::vector<double> values;
        for (const BulkResult& result : bulk[receiver]) {
            values.push_back(result.bytesPerSecond);
        }
        return Median(values);
    };
    const double reference = rates(BulkReceiver::PlainEpoll);
    std::printf("%-38s %10s %8s %16s %12s\n", "Bulk receive", "MiB/s", "ratio", "KiB per wake-up", "largest KiB");
    for (const BulkReceiver receiver : receivers) {
        std::uint64_t deliveries = 0;
        std::uint64_t largest = 0;
        for (const BulkResult& result : bulk[receiver]) {
            deliveries += result.deliveries;
            largest = std::max(largest, result.largestDelivery);
        }
        const double perDelivery = static_cast<double>(options.volumeBytes) * options.runs / 1024.0 /
                                   static_cast<double>(std::max<std::uint64_t>(deliveries, 1));
        const std::string largestText = largest == 0 ? "-" : std::to_string(largest / 1024);
        std::printf("  %-36s %10.1f %8.2f %16.1f %12s\n", std::string(Describe(receiver)).c_str(),
                    rates(receiver) / MiB, rates(receiver) / reference, perDelivery, largestText.c_str());
    }

    const double plain = Median(plainTrips);
    const double client = Median(clientTrips);
    std::printf("\n%-38s %10s %8s\n", ("Round trips of " + std::to_string(RoundTripMessageSize) + " bytes").c_str(),
                "per s", "ratio");
    std::printf("  %-36s %10.0f %8.2f\n", "plain blocking socket (reference)", plain, 1.0);
    std::printf("  %-36s %10.0f %8.2f\n", "TSimpleTCPClient SendBuf / OnRead", client, client / plain);

    std::printf("\nIdle connected clients on one thread (%d)\n", memory.clients);
    std::printf("  %-36s %10lld KiB\n", "RSS before", static_cast<long long>(memory.rssBeforeKiB));
    std::printf("  %-36s %10lld KiB\n", "RSS with all connected", static_cast<long long>(memory.rssAfterKiB));
    std::printf("  %-36s %10.1f KiB\n", "per client", memory.PerClientKiB());
    std::printf(
        "\nratio: against the reference line; KiB per wake-up: bytes per OnRead notification,\n"
        "per OnDataAvailable call, or per epoll_wait return of the reference (mean over all runs)\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string message;
    const auto options = ParseBenchOptions(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)), message);
    if (!options) {
        const bool help = message.starts_with("usage:");
        std::fputs(message.c_str(), help ? stdout : stderr);
        return help ? 0 : 2;
    }
    try {
        return Run(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tcp_bench: %s\n", error.what());
        return 1;
    }
}
