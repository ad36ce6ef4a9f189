// SPDX-License-Identifier: MIT
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <kestrune/net/NetworkTCP.h>
#include "bench/ClientPaths.h"
#include "bench/Measure.h"
#include "bench/MessagePump.h"

namespace kestrune::bench {

namespace {

constexpr auto Timeout = std::chrono::seconds(60);
// The largest read of the OnDataAvailable handler, as the raw loop's buffer.
constexpr int ReadSize = 256 * 1024;

}  // namespace

// Call this before SetConnected(true). The handler keeps a reference to `failure`, so the string
// must live as long as the client can report TLS errors. An empty `caFile` leaves the client as it
// was.
void UseTls(TSimpleTCPClient& client, const std::string& caFile, std::string& failure) {
    if (caFile.empty()) {
        return;
    }
    client.SetTLS(true);
    client.SetTLSCAFile(caFile);
    client.OnTLSError = [&failure](TObject*, const std::string& reason) {
        failure = "TLS: " + reason;
    };
}

Outcome ClientBulk(ReadPath path, std::uint16_t port, std::uint64_t volume, const std::string& tlsCaFile) {
    const auto client = MakeComponent<TSimpleTCPClient>();
    std::uint64_t received = 0;
    bool ended = false;
    std::string failure;
    std::vector<char> buffer(ReadSize);

    client->OnError = [&](TObject*, int, int, const std::string& text) {
        failure = text;
    };
    // The sender closes after the last byte: the end tells that all came.
    client->OnConnectionLost = [&](TObject*) {
        ended = true;
    };
    if (path == ReadPath::OnRead) {
        client->OnRead = [&](TObject*, TStream* stream) {
            received += static_cast<std::uint64_t>(stream->Size());
        };
    } else {
        client->OnDataAvailable = [&](TObject*, int dataSize) {
            // Asks for no more than the buffer holds, however much is announced.
            const int read = client->ReceiveBufFrom(*client, buffer.data(), std::min(dataSize, ReadSize), false);
            if (read > 0) {
                received += static_cast<std::uint64_t>(read);
            }
        };
    }
    client->SetHost("127.0.0.1");
    client->SetPort(port);
    UseTls(*client, tlsCaFile, failure);

    const auto start = Clock::now();
    client->SetConnected(true);
    // Waits for the close rather than for the volume, so surplus bytes are noticed; going over the
    // volume ends the wait at once.
    const bool finished = PumpMessagesUntil([&] { return ended || received > volume || !failure.empty(); }, Timeout);
    // A reason recorded by a handler takes precedence; "timed out" is used when there is none.
    Outcome outcome = BulkOutcome(received, volume, start, failure.empty() && !finished ? "timed out" : failure);
    client->SetConnected(false);
    return outcome;
}

Outcome ClientBulkOnThreads(int threads, std::uint16_t port, std::uint64_t volume) {
    // Sized before the threads start, so the references they hold stay valid. Each thread writes
    // its own element, which needs no lock.
    std::vector<Outcome> outcomes(static_cast<std::size_t>(threads));
    const auto start = Clock::now();
    {
        // The jthreads join at the end of this block, so every outcome is written and the time
        // below runs to the slowest client.
        std::vector<std::jthread> workers;
        for (auto& outcome : outcomes) {
            workers.emplace_back([&outcome, port, volume] {
                outcome = Guarded([&] { return ClientBulk(ReadPath::OnRead, port, volume); });
            });
        }
    }
    // Total bytes over the shared time: 2 threads with 256 MiB each in 2 seconds give 256 MiB per
    // second.
    Outcome total{static_cast<double>(volume) * threads / Seconds(start), std::nullopt, {}};
    // One failed client fails the whole row; of several failures the last in the list is kept.
    for (const Outcome& outcome : outcomes) {
        if (!outcome.failure.empty()) {
            total.failure = outcome.failure;
        }
    }
    return total;
}

}  // namespace kestrune::bench
