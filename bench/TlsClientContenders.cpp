// SPDX-License-Identifier: MIT
// TSimpleTCPClient with TLS on: the same measurements as its plain rows,
// through both read paths.

#include "bench/ClientPaths.h"
#include "bench/MessagePump.h"
#include "bench/TlsContenders.h"

namespace kestrune::bench {

// Both entries go through the shared client measurements, with `caFile` as the added argument that
// selects the CA to verify against. The lambdas copy the string, because they are called after
// this function has returned and its reference parameter may be gone by then.
std::vector<Contender> TlsClientContenders(const std::string& caFile) {
    Contender onRead{"TSimpleTCPClient OnRead",
                     false,
                     false,
                     [caFile](std::uint16_t port, std::uint64_t volume) {
                         return ClientBulk(ReadPath::OnRead, port, volume, caFile);
                     },
                     [caFile](std::uint16_t port, int count) {
                         // The pump is handed in as a function, so the trips run on the library's
                         // own message loop. The host is the literal address, which the server's
                         // certificate has to match.
                         return ClientTrips(ReadPath::OnRead, port, count, PumpMessagesUntil, "127.0.0.1", caFile);
                     },
                     [caFile](std::uint16_t port, int count) { return ClientCycles(port, count, caFile); },
                     [caFile](std::uint16_t port, int count, const std::function<void()>& whileConnected) {
                         ConnectIdleClients(port, count, whileConnected, caFile);
                     }};
    Contender dataAvailable{"OnDataAvailable + ReceiveBufFrom",
                            false,
                            false,
                            [caFile](std::uint16_t port, std::uint64_t volume) {
                                return ClientBulk(ReadPath::OnDataAvailable, port, volume, caFile);
                            },
                            [caFile](std::uint16_t port, int count) {
                                return ClientTrips(ReadPath::OnDataAvailable, port, count, PumpMessagesUntil,
                                                   "127.0.0.1", caFile);
                            },
                            nullptr,
                            nullptr};
    // The second entry has no cycles or idle clients: those two functions take no read path, so
    // they would only measure the first entry's work again.
    return {onRead, dataAvailable};
}

}  // namespace kestrune::bench
