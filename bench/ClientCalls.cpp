// SPDX-License-Identifier: MIT
// What reading the client's figures costs: Statistics() and TcpInfo() called
// in a row on a connected client, in nanoseconds per call.

#include <chrono>
#include <string>

#include <kestrune/net/NetworkTCP.h>
#include "bench/ClientPaths.h"
#include "bench/Measure.h"
#include "bench/MessagePump.h"

namespace kestrune::bench {

Outcome ClientCallCost(ClientCall call, std::uint16_t port, int count) {
    const auto client = MakeComponent<TSimpleTCPClient>();
    std::string failure;
    client->OnError = [&](TObject*, int, int, const std::string& text) {
        failure = text;
    };
    client->SetHost("127.0.0.1");
    client->SetPort(port);
    client->SetConnected(true);
    if (!PumpMessagesUntil([&] { return client->Connected() || !failure.empty(); }, std::chrono::seconds(10))) {
        return {0, std::nullopt, "not connected"};
    }
    // Each result feeds the sum, so that no call can be left out.
    std::uint64_t sum = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (call == ClientCall::Statistics) {
            const ClientStatistics statistics = client->Statistics();
            sum += statistics.connections + static_cast<std::uint64_t>(statistics.state);
        } else if (const auto info = client->TcpInfo()) {
            sum += info->congestionWindow;
        }
    }
    const double nanoseconds = Seconds(start) * 1e9 / count;
    client->SetConnected(false);
    if (failure.empty() && sum < static_cast<std::uint64_t>(count)) {
        failure = "a call answered nothing";
    }
    return {nanoseconds, std::nullopt, failure};
}

}  // namespace kestrune::bench
