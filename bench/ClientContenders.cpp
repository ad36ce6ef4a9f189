// SPDX-License-Identifier: MIT
#include "bench/ClientPaths.h"
#include "bench/Contender.h"
#include "bench/MessagePump.h"
#include "bench/OwnThread.h"
#ifdef KESTRUNE_BENCH_QT
#include "bench/QtPump.h"
#endif
#ifdef KESTRUNE_BENCH_GLIB
#include "bench/GLibPump.h"
#endif

namespace kestrune::bench {

namespace {

// Round trips on both read paths with another event loop waiting, through
// one of the adapters that the library ships.
[[maybe_unused]] void AddPumpedTrips(std::vector<Contender>& contenders, const std::string& loop,
                                     Outcome (*trips)(ReadPath path, std::uint16_t port, int count)) {
    // Adds two rows per adapter, one for each read path, with round trips as their one
    // measurement.
    for (const ReadPath path : {ReadPath::OnRead, ReadPath::OnDataAvailable}) {
        // The loop's name is appended to keep the rows apart, as in "OnDataAvailable, GLib
        // adapter".
        const std::string name = path == ReadPath::OnRead ? "TSimpleTCPClient OnRead" : "OnDataAvailable";
        contenders.push_back({name + ", " + loop, false, false, nullptr,
                              [trips, path](std::uint16_t port, int count) { return trips(path, port, count); },
                              nullptr, nullptr});
    }
}

}  // namespace

// The four callables of a row are, in order, bulk receive, round trips, connect cycles and idle
// clients; a null one means the row has no such measurement. The initializers go by position, so a
// change to Contender's fields has to be followed in each of them.
std::vector<Contender> ClientContenders() {
    Contender onRead{
        "TSimpleTCPClient OnRead",
        false,
        false,
        [](std::uint16_t port, std::uint64_t volume) { return ClientBulk(ReadPath::OnRead, port, volume); },
        [](std::uint16_t port, int count) { return ClientTrips(ReadPath::OnRead, port, count, PumpMessagesUntil); },
        [](std::uint16_t port, int count) { return ClientCycles(port, count); },
        [](std::uint16_t port, int count, const std::function<void()>& whileConnected) {
            // The lambda drops the CA file argument, leaving its empty default and so a connection
            // without TLS. A plain function pointer would not carry that default.
            ConnectIdleClients(port, count, whileConnected);
        }};
    // ClientCycles and ConnectIdleClients take no read path, so the row above already covers them
    // and they are null here.
    Contender dataAvailable{
        "OnDataAvailable + ReceiveBufFrom",
        false,
        false,
        [](std::uint16_t port, std::uint64_t volume) { return ClientBulk(ReadPath::OnDataAvailable, port, volume); },
        [](std::uint16_t port, int count) {
            return ClientTrips(ReadPath::OnDataAvailable, port, count, PumpMessagesUntil);
        },
        nullptr,
        nullptr};
    // The volume is per client, so this row moves twice the bytes of a single one.
    Contender twoThreads{"TSimpleTCPClient OnRead, 2 threads",
                         false,
                         false,
                         [](std::uint16_t port, std::uint64_t volume) { return ClientBulkOnThreads(2, port, volume); },
                         nullptr,
                         nullptr,
                         nullptr};
    // These rows are in every build; those below depend on the event loops compiled in.
    std::vector<Contender> contenders{onRead, dataAvailable, twoThreads};
#ifdef KESTRUNE_BENCH_QT
    // Round trips with Qt's event loop waiting, as in the demo program.
    contenders.push_back({"TSimpleTCPClient OnRead, Qt-pumped", false, false, nullptr,
                          [](std::uint16_t port, int count) {
                              // The inner lambda captures by reference, which relies on the helper
                              // finishing the trips before it returns their Outcome.
                              return OnQtThreadOfItsOwn(
                                  [&] { return ClientTrips(ReadPath::OnRead, port, count, PumpThroughQtUntil); });
                          },
                          nullptr, nullptr});
    // Already has the signature of a trips callable, so it needs no lambda.
    contenders.push_back({"QSocketNotifier + recv", false, false, nullptr, QtNotifierTrips, nullptr, nullptr});
    // AddPumpedTrips takes a plain function pointer, so this lambda must capture nothing; the pump
    // is named inside it instead.
    AddPumpedTrips(contenders, "Qt adapter", [](ReadPath path, std::uint16_t port, int count) {
        return OnQtThreadOfItsOwn([&] { return ClientTrips(path, port, count, PumpThroughQtAdapterUntil); });
    });
#endif
#ifdef KESTRUNE_BENCH_GLIB
    // Captures nothing for the same reason as the Qt one.
    AddPumpedTrips(contenders, "GLib adapter", [](ReadPath path, std::uint16_t port, int count) {
        return OnThreadOfItsOwn([&] { return ClientTrips(path, port, count, PumpThroughGLibUntil); });
    });
#endif
    return contenders;
}

}  // namespace kestrune::bench
