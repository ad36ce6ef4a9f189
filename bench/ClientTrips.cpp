// SPDX-License-Identifier: MIT
#include <array>
#include <chrono>
#include <string>

#include <kestrune/net/NetworkTCP.h>
#include "bench/ClientPaths.h"
#include "bench/EchoChecker.h"
#include "bench/Measure.h"
#include "bench/MessagePump.h"
#include "bench/SyscallCounter.h"

namespace kestrune::bench {

namespace {

// Covers a whole measurement, connecting included, not a single trip or cycle.
constexpr auto Timeout = std::chrono::seconds(60);

}  // namespace

// Keeps one message under way at a time: OnConnected sends the first, and each completed answer
// sends the next. With a count of 3, messages go out on connecting and after answers 1 and 2;
// after the third the checker is done and the pump stops.
Outcome ClientTrips(ReadPath path, std::uint16_t port, int count, Pump pump, const std::string& host,
                    const std::string& tlsCaFile, std::uint16_t socks5Port) {
    const auto client = MakeComponent<TSimpleTCPClient>();
    EchoChecker checker(count);
    std::string failure;
    // Empty until OnConnected, so that the system calls of connecting and of a TLS handshake are
    // left out of the count.
    std::optional<SyscallCounter> counter;
    Clock::time_point start;
    std::array<char, 4096> buffer{};

    const auto ask = [&] {
        const auto message = checker.Message();
        // A short send would leave the echo incomplete and the trip waiting, so it ends the run as
        // a failure.
        if (client->SendBuf(message.data(), static_cast<int>(message.size())) != static_cast<int>(message.size())) {
            failure = "SendBuf took less than a message";
        }
    };
    const auto take = [&](std::span<const char> bytes) {
        if (checker.Take(bytes) && !checker.Done()) {
            ask();
        }
    };
    client->OnError = [&](TObject*, int, int, const std::string& text) {
        failure = text;
    };
    // Any loss is a failure here, since the client itself ends the exchange.
    client->OnConnectionLost = [&](TObject*) {
        failure = "connection lost";
    };
    client->OnConnected = [&](TObject*) {
        counter.emplace();
        start = Clock::now();
        ask();
    };
    if (path == ReadPath::OnRead) {
        client->OnRead = [&](TObject*, TStream* stream) {
            const auto size = static_cast<std::size_t>(stream->Size());
            // With one message under way a larger stream cannot be a single answer, and it would
            // not fit the buffer.
            if (size > buffer.size()) {
                failure = "more than one answer at once";
                return;
            }
            stream->ReadBuffer(buffer.data(), static_cast<std::int64_t>(size));
            take({buffer.data(), size});
        };
    } else {
        client->OnDataAvailable = [&](TObject*, int dataSize) {
            const int read = client->ReceiveBufFrom(*client, buffer.data(),
                                                    std::min(dataSize, static_cast<int>(buffer.size())), false);
            if (read > 0) {
                take({buffer.data(), static_cast<std::size_t>(read)});
            }
        };
    }
    client->SetHost(host);
    client->SetAddressFamily(host.starts_with('@') ? afUnix : host.find(':') != std::string::npos ? afIPv6 : afIPv4);
    client->SetPort(port);
    UseTls(*client, tlsCaFile, failure);
    if (socks5Port != 0) {
        client->SetProxyType(ptSocks5);
        client->SetProxyHost("127.0.0.1");
        client->SetProxyPort(socks5Port);
    }
    client->SetConnected(true);
    const bool finished = pump([&] { return checker.Done() || checker.Failed() || !failure.empty(); }, Timeout);
    // Taken before the close below, which is not part of the trips.
    Outcome outcome = TripsOutcome(checker, start, counter, failure.empty() && !finished ? "timed out" : failure);
    // Removed first, so that the close made here cannot be reported as a lost connection.
    client->OnConnectionLost.Clear();
    client->SetConnected(false);
    return outcome;
}

// The handler just sets `connected`; the pump's condition sees it, closes, counts and reconnects.
// With a count of 2 it connects twice and closes twice, and the second close ends the wait.
Outcome ClientCycles(std::uint16_t port, int count, const std::string& tlsCaFile) {
    const auto client = MakeComponent<TSimpleTCPClient>();
    bool connected = false;
    int cycles = 0;
    std::string failure;
    client->OnError = [&](TObject*, int, int, const std::string& text) {
        failure = text;
    };
    client->OnConnected = [&](TObject*) {
        connected = true;
        // Resuming shortens the handshake, so such a cycle would look cheaper than a full one.
        if (client->TLSSessionResumed()) {
            failure = "a session was resumed";
        }
    };
    client->SetHost("127.0.0.1");
    client->SetPort(port);
    UseTls(*client, tlsCaFile, failure);
    // Counter and clock start before the first connection, unlike in ClientTrips, because
    // connecting is what is measured.
    const SyscallCounter counter;
    const auto start = Clock::now();
    client->SetConnected(true);
    // The next cycle starts from the loop, outside the component's handler.
    const bool finished = PumpMessagesUntil(
        [&] {
            // Reset before reconnecting, so that one OnConnected is counted once.
            if (connected) {
                connected = false;
                client->SetConnected(false);
                if (++cycles < count) {
                    client->SetConnected(true);
                }
            }
            return cycles >= count || !failure.empty();
        },
        Timeout);
    // A recorded reason is kept; the time-out fills in when there is none.
    if (failure.empty() && !finished) {
        failure = "timed out";
    }
    return {cycles / Seconds(start), PerUnit(counter, cycles), failure};
}

}  // namespace kestrune::bench
