// SPDX-License-Identifier: MIT
// tcp_bench: what the TSimpleTCPClient component costs on loopback, side by
// side with a hand-written epoll loop (the reference), a blocking socket and
// the libraries a C++ user might pick instead (those this build found): bulk
// receive, 64-byte round trips, connect/close cycles and the memory of idle
// connected clients; then the same over TLS, with handshakes for cycles.
// Every measurement is repeated, the contenders
// interleaved round by round so that a slow phase of a shared machine hits
// them alike, and the median is shown.

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchOptions.h"
#include "bench/ClientPaths.h"
#include "bench/Contender.h"
#include "bench/CpuPinning.h"
#include "bench/IdleClients.h"
#include "bench/LoopbackServer.h"
#include "bench/MessagePump.h"
#include "bench/Peers.h"
#include "bench/Socks5Proxy.h"
#include "bench/Table.h"
#include "bench/TlsTables.h"

namespace {

using namespace kestrune::bench;

constexpr double MiB = 1024.0 * 1024.0;

// Every client and every accepted connection holds a descriptor. Raising the
// hard limit needs privileges; without them the soft limit goes up to it.
void RaiseDescriptorLimit(int clients) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    const rlim_t wanted = static_cast<rlim_t>(clients) * 2 + 4096;
    if (limit.rlim_max < wanted) {
        const rlimit raised{wanted, wanted};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            return;
        }
    }
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Statistics() and TcpInfo() on a connected client, measured in turn.
int PrintCallCosts(const BenchOptions& options) {
    const LoopbackServer drain([](kestrune::UniqueFd connection) { Drain(std::move(connection)); });
    constexpr int calls = 200000;
    std::vector<Row> rows{{"TSimpleTCPClient::Statistics()", false, false, {}, {}, {}},
                          {"TSimpleTCPClient::TcpInfo()", false, false, {}, {}, {}}};
    for (int run = 0; run < options.runs; ++run) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Outcome outcome = Guarded([&] {
                return ClientCallCost(i == 0 ? ClientCall::Statistics : ClientCall::TcpInfo, drain.Port(), calls);
            });
            rows[i].rates.push_back(outcome.rate);
            if (!outcome.failure.empty()) {
                rows[i].failure = outcome.failure;
            }
        }
    }
    return PrintTable("Reading the client's figures, connected", "ns a call", 1.0, 0, rows, "", true);
}

// The plain TCP tables. Returns the number of rows that failed their check.
int RunPlainTables(const BenchOptions& options, const std::vector<Contender>& contenders) {
    // First, while the heap is still small: later measurements leave freed
    // memory behind that would blur the resident-size difference.
    std::vector<Row> memory;
    for (const Contender& contender : contenders) {
        if (!contender.idle) {
            continue;
        }
        Row row{contender.name, contender.reference, contender.peer, {}, {}, {}};
        try {
            row.rates.push_back(MeasureIdleClients(contender, options.idleClients).PerClientKiB());
        } catch (const std::exception& error) {
            row.failure = error.what();
        }
        memory.push_back(std::move(row));
    }

    std::vector<Row> bulk;
    {
        // The sender on CPU 1, every client thread on CPU 0: the copies of
        // both ends go on in parallel, wherever the scheduler would have put
        // them, and every contender gets the same placement.
        const LoopbackServer sender(
            [volume = options.volumeBytes](kestrune::UniqueFd connection) {
                const PinnedToCpu server(1);
                SendBulk(std::move(connection), volume);
            },
            Serving::Concurrently);
        const PinnedToCpu client(0);
        bulk = Interleave(
            contenders, options.runs, [](const Contender& c) { return static_cast<bool>(c.bulk); },
            [&](const Contender& c) { return c.bulk(sender.Port(), options.volumeBytes); });
    }
    int failed = PrintTable("Bulk receive, CPUs 0 and 1", "MiB/s", MiB, 0, bulk, "");

    for (const TripCpus cpus : options.tripCpus) {
        const bool pinned = cpus != TripCpus::Any;
        const std::size_t echoCpu = cpus == TripCpus::Two ? 1 : 0;
        const LoopbackServer echo([pinned, echoCpu](kestrune::UniqueFd connection) {
            const PinnedToCpu server(echoCpu, pinned);
            Echo(std::move(connection));
        });
        const PinnedToCpu client(0, pinned);
        const std::vector<Row> trips = Interleave(
            contenders, options.runs, [](const Contender& c) { return static_cast<bool>(c.trips); },
            [&](const Contender& c) { return c.trips(echo.Port(), options.roundTrips); });
        failed += PrintTable(TripTitle(cpus), "per s", 1.0, 0, trips, "calls");
    }

    {
        // The client over IPv6 loopback and a Unix domain socket beside
        // itself over IPv4: the round trip's calls are the same, whatever the
        // family.
        const auto echo = [](kestrune::UniqueFd connection) {
            Echo(std::move(connection));
        };
        const LoopbackServer echo4(echo);
        const LoopbackServer echo6(echo, Serving::OneAtATime, LoopbackFamily::IPv6);
        const LoopbackServer echoUnix(echo, Serving::OneAtATime, LoopbackFamily::Unix);
        const Socks5Proxy proxy;
        std::vector<Contender> families{
            {"TSimpleTCPClient OnRead, 127.0.0.1", false, false, nullptr,
             [&](std::uint16_t, int count) {
                 return ClientTrips(ReadPath::OnRead, echo4.Port(), count, PumpMessagesUntil);
             },
             nullptr, nullptr},
            {"TSimpleTCPClient OnRead, ::1", false, false, nullptr,
             [&](std::uint16_t, int count) {
                 return ClientTrips(ReadPath::OnRead, echo6.Port(), count, PumpMessagesUntil, "::1");
             },
             nullptr, nullptr},
            {"TSimpleTCPClient OnRead, Unix socket", false, false, nullptr,
             [&](std::uint16_t, int count) {
                 return ClientTrips(ReadPath::OnRead, 0, count, PumpMessagesUntil, echoUnix.UnixName());
             },
             nullptr, nullptr}};
        // Through a SOCKS5 proxy (microsocks, when installed): each trip
        // crosses loopback twice, and the proxy's own thread relays it.
        if (proxy.Port() != 0) {
            families.push_back({"TSimpleTCPClient OnRead, SOCKS5", false, false, nullptr,
                                [&](std::uint16_t, int count) {
                                    return ClientTrips(ReadPath::OnRead, echo4.Port(), count, PumpMessagesUntil,
                                                       "127.0.0.1", {}, proxy.Port());
                                },
                                nullptr, nullptr});
        }
        const std::vector<Row> trips = Interleave(
            families, options.runs, [](const Contender& c) { return static_cast<bool>(c.trips); },
            [&](const Contender& c) { return c.trips(0, options.roundTrips); });
        failed += PrintTable("64-byte round trips over IPv4 and IPv6 loopback and a Unix socket, any CPU", "per s", 1.0,
                             0, trips, "calls");
    }

    std::vector<Row> cycles;
    {
        const LoopbackServer drain([](kestrune::UniqueFd connection) { Drain(std::move(connection)); });
        cycles = Interleave(
            contenders, options.runs, [](const Contender& c) { return static_cast<bool>(c.cycles); },
            [&](const Contender& c) { return c.cycles(drain.Port(), options.cycles); });
    }
    failed += PrintTable("Connect, established, close", "per s", 1.0, 0, cycles, "calls");

    if (std::any_of(contenders.begin(), contenders.end(),
                    [](const Contender& c) { return c.name.starts_with("TSimpleTCPClient"); })) {
        failed += PrintCallCosts(options);
    }

    failed += PrintTable("Idle connected clients", "KiB each", 1.0, 2, memory, "", true);
    return failed;
}

int Run(const BenchOptions& options) {
    ProcessCpus();  // before any thread is pinned
    RaiseDescriptorLimit(options.idleClients);
    // OpenSSL's socket BIOs write without MSG_NOSIGNAL: a peer that has gone
    // must end a write with an error, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<Contender> contenders = RawContenders();
    for (Contender& contender : ClientContenders()) {
        contenders.push_back(std::move(contender));
    }
    for (Contender& contender : PeerContenders()) {
        contenders.push_back(std::move(contender));
    }
    const bool plain = KeepChosen(contenders, options);
    const bool tls = TlsTablesChosen(options);
    std::printf(
        "tcp_bench on 127.0.0.1: %.0f MiB per bulk run, %d round trips, %d connect/close cycles, %d idle clients,\n"
        "%d TLS handshakes; medians of %d interleaved runs. / raw: against the raw epoll loop (the raw OpenSSL\n"
        "loop for TLS); / best: against the best peer library (higher is better, for memory too); calls: system\n"
        "calls of the client's thread per round trip or cycle, counted by the kernel (perf_event_open on\n"
        "raw_syscalls:sys_enter), not by a tracer.\n\n",
        static_cast<double>(options.volumeBytes) / MiB, options.roundTrips, options.cycles, options.idleClients,
        options.handshakes, options.runs);
    std::fflush(stdout);

    int failed = 0;
    if (plain) {
        failed += RunPlainTables(options, contenders);
    }
    if (tls) {
        failed += RunTlsTables(options);
    }
    if (failed != 0) {
        std::fprintf(stderr, "tcp_bench: %d rows failed their check\n", failed);
        return 1;
    }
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
    const PeerLibraries peers;
    try {
        return Run(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tcp_bench: %s\n", error.what());
        return 1;
    }
}
