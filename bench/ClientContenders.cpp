// SPDX-License-Identifier: MIT
#include "bench/ClientPaths.h"
#include "bench/Contender.h"
#include "bench/MessagePump.h"
#ifdef KESTRUNE_BENCH_QT
#include "bench/QtPump.h"
#endif

namespace kestrune::bench {

std::vector<Contender> ClientContenders() {
    Contender onRead{
        "TSimpleTCPClient OnRead",
        false,
        false,
        [](std::uint16_t port, std::uint64_t volume) { return ClientBulk(ReadPath::OnRead, port, volume); },
        [](std::uint16_t port, int count) { return ClientTrips(ReadPath::OnRead, port, count, PumpMessagesUntil); },
        [](std::uint16_t port, int count) { return ClientCycles(port, count); },
        [](std::uint16_t port, int count, const std::function<void()>& whileConnected) {
            ConnectIdleClients(port, count, whileConnected);
        }};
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
    Contender twoThreads{"TSimpleTCPClient OnRead, 2 threads",
                         false,
                         false,
                         [](std::uint16_t port, std::uint64_t volume) { return ClientBulkOnThreads(2, port, volume); },
                         nullptr,
                         nullptr,
                         nullptr};
    std::vector<Contender> contenders{onRead, dataAvailable, twoThreads};
#ifdef KESTRUNE_BENCH_QT
    // Round trips with Qt's event loop waiting, as in the demo program.
    contenders.push_back({"TSimpleTCPClient OnRead, Qt-pumped", false, false, nullptr,
                          [](std::uint16_t port, int count) {
                              return OnThreadOfItsOwn(
                                  [&] { return ClientTrips(ReadPath::OnRead, port, count, PumpThroughQtUntil); });
                          },
                          nullptr, nullptr});
#endif
    return contenders;
}

}  // namespace kestrune::bench
