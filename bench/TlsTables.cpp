// SPDX-License-Identifier: MIT
#include "bench/TlsTables.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "bench/CpuPinning.h"
#include "bench/IdleClients.h"
#include "bench/Table.h"
#include "bench/TlsContenders.h"
#include "bench/TlsLoopbackServer.h"
#include "tests/tls/TestPki.h"

namespace kestrune::bench {

namespace {

constexpr double MiB = 1024.0 * 1024.0;
// What the filter of --only sees before each TLS contender's name.
const std::string KnownAs = "TLS ";
// How many of the plain table's idle clients make one TLS client.
constexpr int IdleClientsPerTlsClient = 5;

std::vector<Contender> TlsContenders(const std::string& caFile) {
    std::vector<Contender> contenders = TlsRawContenders(caFile);
    for (Contender& contender : TlsClientContenders(caFile)) {
        contenders.push_back(std::move(contender));
    }
    for (Contender& contender : TlsPeerContenders(caFile)) {
        contenders.push_back(std::move(contender));
    }
    return contenders;
}

}  // namespace

bool TlsTablesChosen(const BenchOptions& options) {
    std::vector<Contender> contenders = TlsContenders({});
    return KeepChosen(contenders, options, KnownAs);
}

int RunTlsTables(const BenchOptions& options) {
    // The CA and the server's certificate (for 127.0.0.1 among others), made
    // in-process; the CA is also written to a file for the clients to load.
    const testing::TestPki pki;
    std::vector<Contender> contenders = TlsContenders(pki.Ca().certificateFile);
    KeepChosen(contenders, options, KnownAs);

    // First, while the heap is still small, as in the plain tables. Fewer
    // clients than there: each costs a full handshake, one at a time on the
    // server's side.
    std::vector<Row> memory;
    {
        const int clients = std::max(1, options.idleClients / IdleClientsPerTlsClient);
        const auto serve = TlsHandshakeOnly(pki.Server());
        for (const Contender& contender : contenders) {
            if (!contender.idle) {
                continue;
            }
            Row row{contender.name, contender.reference, contender.peer, {}, {}, {}};
            try {
                row.rates.push_back(MeasureIdleClients(contender, clients, serve).PerClientKiB());
            } catch (const std::exception& error) {
                row.failure = error.what();
            }
            memory.push_back(std::move(row));
        }
    }

    std::vector<Row> bulk;
    {
        // As the plain bulk receive: the sender on CPU 1, the client on CPU 0.
        const TlsLoopbackServer sender(
            pki.Server(), [volume = options.volumeBytes](SSL* connection) { TlsSendBulk(connection, volume); },
            Serving::Concurrently, 1);
        const PinnedToCpu client(0);
        bulk = Interleave(
            contenders, options.runs, [](const Contender& c) { return static_cast<bool>(c.bulk); },
            [&](const Contender& c) { return c.bulk(sender.Port(), options.volumeBytes); });
    }
    int failed = PrintTable("TLS bulk receive, CPUs 0 and 1", "MiB/s", MiB, 0, bulk, "");

    for (const TripCpus cpus : options.tripCpus) {
        const bool pinned = cpus != TripCpus::Any;
        const std::size_t echoCpu = cpus == TripCpus::Two ? 1 : 0;
        const TlsLoopbackServer echo(pki.Server(), TlsEcho, Serving::OneAtATime,
                                     pinned ? std::optional<std::size_t>(echoCpu) : std::nullopt);
        const PinnedToCpu client(0, pinned);
        const std::vector<Row> trips = Interleave(
            contenders, options.runs, [](const Contender& c) { return static_cast<bool>(c.trips); },
            [&](const Contender& c) { return c.trips(echo.Port(), options.roundTrips); });
        failed += PrintTable("TLS " + TripTitle(cpus), "per s", 1.0, 0, trips, "calls");
    }

    std::vector<Row> handshakes;
    {
        // The client and the server on CPU 0, taking turns: a handshake then
        // costs the work of both sides, which is what tells the contenders
        // apart, and not the cross-CPU wake-ups of its round trips, which on
        // a virtual machine cost as much and vary from run to run with where
        // the scheduler puts the two threads.
        const TlsLoopbackServer drain(pki.Server(), TlsDrain, Serving::OneAtATime, 0);
        const PinnedToCpu client(0);
        handshakes = Interleave(
            contenders, options.runs, [](const Contender& c) { return static_cast<bool>(c.cycles); },
            [&](const Contender& c) { return c.cycles(drain.Port(), options.handshakes); });
    }
    failed += PrintTable("TLS connect, handshake, close, one CPU", "per s", 1.0, 0, handshakes, "calls");
    failed += PrintTable("TLS idle connected clients", "KiB each", 1.0, 2, memory, "", true);
    return failed;
}

}  // namespace kestrune::bench
