/*
 * Measures round trips of one fixed-size message against an echo server, once over a blocking
 * socket and once through TSimpleTCPClient, and returns trips per second. Both start the clock
 * after the connection is up and send the next message only when the previous answer is complete.
 * They count the bytes that come back without comparing them. Any failure is thrown as a
 * std::runtime_error, so a returned rate stands for a full run.
 */
#include "bench/RoundTrips.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

#include "bench/LoopbackServer.h"
#include "bench/MessagePump.h"
#include "net/NetworkTCP.h"

namespace kestrune::bench {

namespace {

using Clock = std::chrono::steady_clock;
using Message = std::array<char, RoundTripMessageSize>;

// For example, 1000 trips in half a second give 2000.
double PerSecond(int count, Clock::time_point start) {
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

double MeasurePlainRoundTrips(std::uint16_t port, int count) {
    const UniqueFd socket = ConnectLoopback(port);
    Message message{};
    const auto start = Clock::now();
    for (int trip = 0; trip < count; ++trip) {
        if (::send(socket.Get(), message.data(), message.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(message.size())) {
            throw std::runtime_error("plain round trip: send failed");
        }
        // TCP may split the answer, so reading goes on at the offset reached so far: after 40 of
        // 64 bytes, the next `recv` asks for 24. The answer overwrites `message`, which the next
        // trip sends again.
        for (std::size_t answered = 0; answered < message.size();) {
            const ssize_t received = ::recv(socket.Get(), message.data() + answered, message.size() - answered, 0);
            if (received < 0 && errno == EINTR) {
                continue;
            }
            if (received <= 0) {
                throw std::runtime_error("plain round trip: the echo ended");
            }
            answered += static_cast<std::size_t>(received);
        }
    }
    return PerSecond(count, start);
}

double MeasureClientRoundTrips(std::uint16_t port, int count) {
    const auto client = MakeComponent<TSimpleTCPClient>();
    const Message message{};
    int completed = 0;
    std::int64_t answered = 0;
    std::string failure;
    Clock::time_point start;

    // A short send sets `failure` instead of throwing, because this runs inside the client's
    // handlers; the pump's condition sees it and stops.
    const auto ask = [&] {
        if (client->SendBuf(message.data(), static_cast<int>(message.size())) != static_cast<int>(message.size())) {
            failure = "SendBuf took less than a message";
        }
    };
    client->OnError = [&](TObject*, int, int, const std::string& text) {
        failure = text;
    };
    client->OnConnectionLost = [&](TObject*) {
        failure = "connection lost";
    };
    client->OnConnected = [&](TObject*) {
        start = Clock::now();
        ask();
    };
    // Works by byte count, since a read need not match a message: 40 bytes and then 24 make one
    // trip and leave `answered` at 0. The next request goes out from here, except after the last
    // trip.
    client->OnRead = [&](TObject*, TStream* stream) {
        answered += stream->Size();
        while (answered >= RoundTripMessageSize) {
            answered -= RoundTripMessageSize;
            if (++completed < count) {
                ask();
            }
        }
    };
    // The handlers are in place before the connection starts, as OnConnected sends the first
    // request and everything after it follows from OnRead.
    client->SetHost("127.0.0.1");
    client->SetPort(port);
    client->SetConnected(true);
    const bool finished =
        PumpMessagesUntil([&] { return completed >= count || !failure.empty(); }, std::chrono::seconds(60));
    // Taken before the checks and the disconnect so that they do not count. If the run failed or
    // timed out, the rate is thrown away with the exception.
    const double rate = PerSecond(completed, start);
    if (!failure.empty()) {
        throw std::runtime_error("client round trip: " + failure);
    }
    if (!finished) {
        throw std::runtime_error("client round trip: timed out");
    }
    client->SetConnected(false);
    return rate;
}

}  // namespace kestrune::bench
