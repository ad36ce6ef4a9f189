// SPDX-License-Identifier: MIT
#include "bench/ClientPaths.h"
#include "bench/Contender.h"

namespace kestrune::bench {

std::vector<Contender> ClientContenders() {
    Contender onRead{
        "TSimpleTCPClient OnRead",
        false,
        false,
        [](std::uint16_t port, std::uint64_t volume) { return ClientBulk(ReadPath::OnRead, port, volume); },
        [](std::uint16_t port, int count) { return ClientTrips(ReadPath::OnRead, port, count); },
        ClientCycles,
        ConnectIdleClients};
    Contender dataAvailable{
        "OnDataAvailable + ReceiveBufFrom",
        false,
        false,
        [](std::uint16_t port, std::uint64_t volume) { return ClientBulk(ReadPath::OnDataAvailable, port, volume); },
        [](std::uint16_t port, int count) { return ClientTrips(ReadPath::OnDataAvailable, port, count); },
        nullptr,
        nullptr};
    Contender twoThreads{"TSimpleTCPClient OnRead, 2 threads",
                         false,
                         false,
                         [](std::uint16_t port, std::uint64_t volume) { return ClientBulkOnThreads(2, port, volume); },
                         nullptr,
                         nullptr,
                         nullptr};
    return {onRead, dataAvailable, twoThreads};
}

}  // namespace kestrune::bench
