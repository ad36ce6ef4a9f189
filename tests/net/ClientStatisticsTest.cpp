// SPDX-License-Identifier: MIT
// The client's counters against what a loopback peer counted on its side
// (connections accepted, bytes both ways) over many connections, and its
// attempts, failures and losses in a run of refused attempts, the peer's
// closes and the application's own; TcpInfo() against what ss(8) reads of the
// same connection.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <stop_token>
#include <string>
#include <thread>

#include <kestrune/net/NetworkTCP.h>
#include "platform/messages/UniqueFd.h"
#include "tests/net/LoopbackPeer.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PeerIo.h"
#include "tests/support/RunSpeed.h"

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;
using ConnectionState = TSimpleTCPClient::ConnectionState;

// Fewer connections and bytes where the client's thread runs slower, the
// same exchange on each.
struct Scale {
    int connections;
    std::size_t bytesEachWay;  // per connection, before the variation below
};

Scale RunScale() {
    switch (CurrentRunSpeed()) {
    case RunSpeed::Sanitized:
        return {200, std::size_t{64} << 10};
    case RunSpeed::Memcheck:
        return {50, std::size_t{16} << 10};
    case RunSpeed::Full:
        break;
    }
    // 1,000 connections and a little over 1 GiB in all.
    return {1000, std::size_t{512} << 10};
}

// Each connection's bytes differ a little, so that no count is a round one.
std::size_t BytesFor(const Scale& scale, int connection, int direction) {
    return scale.bytesEachWay + static_cast<std::size_t>((connection * 7919 + direction * 104729) % 65536);
}

// What the peer counted on its own side, from its own receives and sends.
// The counts are read once the peer's thread has ended; `failed` meanwhile.
struct PeerCounts {
    int accepted = 0;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    std::atomic<bool> failed{false};
};

// Reads until the end of the connection (an orderly end or a reset) and
// counts the bytes; false at the deadline.
bool ReceiveUntilEnd(int fd, std::uint64_t& counted, std::chrono::steady_clock::time_point deadline) {
    char buffer[64 * 1024];
    for (;;) {
        if (!WaitReady(fd, POLLIN, deadline)) {
            return false;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return true;
        }
        counted += static_cast<std::uint64_t>(got);
    }
}

// For each connection: takes the client's bytes, answers with its own, and
// counts whatever comes until the client closes.
void ServeConnections(LoopbackListener& listener, const Scale& scale, PeerCounts& counts, std::stop_token stop) {
    const std::string answer(BytesFor(scale, 0, 1) + 65536, 'a');
    for (int i = 0; i < scale.connections && !stop.stop_requested(); ++i) {
        UniqueFd connection = listener.Accept();
        if (!connection.Valid()) {
            counts.failed = true;
            return;
        }
        ++counts.accepted;
        const std::string request = ReceiveUpTo(connection.Get(), BytesFor(scale, i, 0), 20s);
        counts.received += request.size();
        const std::size_t answerSize = BytesFor(scale, i, 1);
        if (request.size() != BytesFor(scale, i, 0) ||
            !SendAll(connection.Get(), std::string_view(answer).substr(0, answerSize), 20s)) {
            counts.failed = true;
            return;
        }
        counts.sent += answerSize;
        if (!ReceiveUntilEnd(connection.Get(), counts.received, std::chrono::steady_clock::now() + 20s)) {
            counts.failed = true;
            return;
        }
    }
}

class ClientStatisticsTest : public ::testing::Test {
protected:
    ClientStatisticsTest() {
        client->SetHost("127.0.0.1");
        client->OnError = [this](TObject*, int, int code, const std::string&) {
            lastError = code;
        };
        client->OnRead = [this](TObject*, TStream* stream) {
            received += static_cast<std::uint64_t>(stream->Size());
        };
    }

    ~ClientStatisticsTest() override {
        client.reset();
        EXPECT_TRUE(handles.Unchanged()) << "a window or timer was left open";
    }

    // Connects to `listener` and gives the accepted end.
    std::optional<LoopbackPeer> Connect(LoopbackListener& listener) {
        client->SetPort(listener.Port());
        client->SetConnected(true);
        if (!RunUntil([&] { return client->Connected(); })) {
            return std::nullopt;
        }
        UniqueFd connection = listener.Accept();
        if (!connection.Valid()) {
            return std::nullopt;
        }
        return LoopbackPeer(std::move(connection));
    }

    LiveHandleCounts handles;
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    std::uint64_t received = 0;
    int lastError = 0;
};

TEST_F(ClientStatisticsTest, CountsWhatThePeerCountedOverManyConnections) {
    const Scale scale = RunScale();
    LoopbackListener listener;
    PeerCounts peer;
    // A failure below stops the peer at its next connection.
    std::jthread server([&](std::stop_token stop) { ServeConnections(listener, scale, peer, stop); });

    const std::string request(BytesFor(scale, 0, 0) + 65536, 'r');
    client->SetPort(listener.Port());
    client->SetSendQueueLimit(static_cast<std::int32_t>(request.size()));
    for (int i = 0; i < scale.connections; ++i) {
        client->SetConnected(true);
        ASSERT_TRUE(RunUntil([&] { return client->Connected(); }, 10s)) << "connection " << i;
        const auto requestSize = static_cast<int>(BytesFor(scale, i, 0));
        ASSERT_EQ(client->SendBuf(request.data(), requestSize), requestSize);
        // The peer answers once it has every byte, so that the close, which
        // resets the connection, drops none.
        const std::uint64_t expected = received + BytesFor(scale, i, 1);
        ASSERT_TRUE(RunUntil([&] { return received >= expected || peer.failed; }, 20s)) << "connection " << i;
        ASSERT_FALSE(peer.failed) << "connection " << i;
        client->SetConnected(false);
    }
    server.join();
    ASSERT_FALSE(peer.failed);

    const ClientStatistics statistics = client->Statistics();
    EXPECT_EQ(peer.accepted, scale.connections);
    EXPECT_EQ(statistics.connections, static_cast<std::uint32_t>(peer.accepted));
    EXPECT_EQ(statistics.attempts, static_cast<std::uint32_t>(scale.connections));
    EXPECT_EQ(statistics.bytesSent, peer.received);
    EXPECT_EQ(statistics.bytesReceived, peer.sent);
    EXPECT_EQ(statistics.bytesReceived, received);
    EXPECT_EQ(statistics.failedAttempts, 0u);
    EXPECT_EQ(statistics.losses, 0u);
    EXPECT_EQ(statistics.lastErrorCode, 0);
    EXPECT_EQ(statistics.lastErrorText, "");
    EXPECT_EQ(statistics.state, ConnectionState::Idle);
    EXPECT_EQ(statistics.connectedSince, std::chrono::system_clock::time_point{});
    if (scale.connections == 1000) {
        EXPECT_GE(peer.received + peer.sent, std::uint64_t{1} << 30);
    }
}

TEST_F(ClientStatisticsTest, CountsRefusedAttemptsLossesAndTheApplicationsOwnEnds) {
    // Refused: each attempt fails and waits for a retry that the test makes.
    client->SetPort(UnusedLoopbackPort());
    constexpr int refused = 3;
    for (int i = 0; i < refused; ++i) {
        client->SetConnected(true);
        ASSERT_TRUE(RunUntil([&] { return client->Statistics().state == ConnectionState::WaitingToRetry; }));
    }
    ClientStatistics statistics = client->Statistics();
    EXPECT_EQ(statistics.attempts, 3u);
    EXPECT_EQ(statistics.failedAttempts, 3u);
    EXPECT_EQ(statistics.connections, 0u);
    EXPECT_EQ(statistics.lastErrorCode, WSAECONNREFUSED);
    EXPECT_EQ(statistics.lastErrorText, "Connection refused");
    client->SetConnected(false);  // the retry timer stops

    LoopbackListener listener;
    // The peer's orderly close, then its reset: two losses.
    const auto before = std::chrono::system_clock::now();
    std::optional<LoopbackPeer> peer = Connect(listener);
    ASSERT_TRUE(peer);
    statistics = client->Statistics();
    EXPECT_EQ(statistics.state, ConnectionState::Established);
    EXPECT_GE(statistics.connectedSince, before - 1s);
    EXPECT_LE(statistics.connectedSince, std::chrono::system_clock::now());
    EXPECT_GE(statistics.connectedForMs, 0);
    peer->Close();
    ASSERT_TRUE(RunUntil([&] { return !client->SocketActive(); }));
    EXPECT_EQ(client->Statistics().losses, 1u);
    EXPECT_EQ(client->Statistics().connectedForMs, 0);

    peer = Connect(listener);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->SendAll("bye"));
    ASSERT_TRUE(RunUntil([&] { return received == 3; }));
    peer->Reset();
    ASSERT_TRUE(RunUntil([&] { return !client->SocketActive(); }));
    EXPECT_EQ(lastError, WSAECONNRESET);

    // The application's own close of a connection, and of an attempt: no
    // loss, no failure.
    peer = Connect(listener);
    ASSERT_TRUE(peer);
    client->SetConnected(false);
    client->SetConnected(true);
    client->SetConnected(false);
    DrainMessages();

    statistics = client->Statistics();
    EXPECT_EQ(statistics.attempts, static_cast<std::uint32_t>(refused + 4));
    EXPECT_EQ(statistics.connections, 3u);
    EXPECT_EQ(statistics.failedAttempts, static_cast<std::uint32_t>(refused));
    EXPECT_EQ(statistics.losses, 2u);
    EXPECT_EQ(statistics.bytesReceived, 3u);
    EXPECT_EQ(statistics.lastErrorCode, WSAECONNRESET);
    EXPECT_EQ(statistics.lastErrorText, "Connection reset by peer");
    EXPECT_EQ(statistics.state, ConnectionState::Idle);
}

// What ss(8) printed for one connection: the figures of its "-i" line that
// TcpInfo() reports too. ss leaves out a figure that is 0.
struct SsFigures {
    double rttMs = 0;
    double rttVarianceMs = 0;
    std::uint32_t congestionWindow = 0;
    std::uint32_t unacknowledged = 0;
    std::uint32_t retransmits = 0;
};

// The figures of the connection from `localPort` to `peerPort` on 127.0.0.1,
// or nothing when ss cannot be run or lists no such connection.
std::optional<SsFigures> ReadWithSs(std::uint16_t localPort, std::uint16_t peerPort) {
    const std::string command = "ss -tinH src 127.0.0.1:" + std::to_string(localPort) +
                                " dst 127.0.0.1:" + std::to_string(peerPort) + " 2>/dev/null";
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        output.append(buffer, got);
    }
    std::smatch match;
    if (!std::regex_search(output, match, std::regex(R"(\brtt:([0-9.]+)/([0-9.]+))"))) {
        return std::nullopt;
    }
    SsFigures figures;
    figures.rttMs = std::stod(match[1]);
    figures.rttVarianceMs = std::stod(match[2]);
    if (std::regex_search(output, match, std::regex(R"(\bcwnd:([0-9]+))"))) {
        figures.congestionWindow = static_cast<std::uint32_t>(std::stoul(match[1]));
    }
    if (std::regex_search(output, match, std::regex(R"(\bunacked:([0-9]+))"))) {
        figures.unacknowledged = static_cast<std::uint32_t>(std::stoul(match[1]));
    }
    if (std::regex_search(output, match, std::regex(R"(\bretrans:[0-9]+/([0-9]+))"))) {
        figures.retransmits = static_cast<std::uint32_t>(std::stoul(match[1]));
    }
    return figures;
}

std::uint16_t PeerPortOf(int fd) {
    ::sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<::sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ::ntohs(address.sin_port);
}

TEST_F(ClientStatisticsTest, TcpInfoAgreesWithSsAndIsEmptyWithoutAConnection) {
    if (std::system("command -v ss >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ss is not installed";
    }
    EXPECT_FALSE(client->TcpInfo());
    LoopbackListener listener;
    client->SetPort(listener.Port());
    client->SetConnected(true);
    EXPECT_FALSE(client->TcpInfo()) << "while connecting";
    ASSERT_TRUE(RunUntil([&] { return client->Connected(); }));
    UniqueFd connection = listener.Accept();
    ASSERT_TRUE(connection.Valid());
    const std::uint16_t clientPort = PeerPortOf(connection.Get());

    // A few round trips give the round-trip time samples; then the
    // connection idles, so that nothing moves the figures between the reads.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(client->SendBuf("ping", 4), 4);
        ASSERT_EQ(ReceiveUpTo(connection.Get(), 4, 5s), "ping");
        ASSERT_TRUE(SendAll(connection.Get(), "pong", 5s));
        const std::uint64_t expected = received + 4;
        ASSERT_TRUE(RunUntil([&] { return received == expected; }));
    }
    std::this_thread::sleep_for(50ms);  // the last acknowledgements go out

    const std::optional<TcpConnectionInfo> first = client->TcpInfo();
    const std::optional<SsFigures> ss = ReadWithSs(clientPort, listener.Port());
    const std::optional<TcpConnectionInfo> second = client->TcpInfo();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    if (!ss) {
        GTEST_SKIP() << "ss lists no connection here (no sock_diag?)";
    }
    EXPECT_GT(first->roundTripUs, 0u);
    EXPECT_GT(first->congestionWindow, 0u);
    // ss prints milliseconds with a few digits: allow its rounding and a
    // small move between the reads.
    const auto near = [](double ssMs, std::uint32_t a, std::uint32_t b) {
        const double lowUs = std::min(a, b) * 0.9 - 2;
        const double highUs = std::max(a, b) * 1.1 + 2;
        return ssMs * 1000 >= lowUs && ssMs * 1000 <= highUs;
    };
    EXPECT_TRUE(near(ss->rttMs, first->roundTripUs, second->roundTripUs))
        << ss->rttMs << " ms against " << first->roundTripUs << " and " << second->roundTripUs << " us";
    EXPECT_TRUE(near(ss->rttVarianceMs, first->roundTripVarianceUs, second->roundTripVarianceUs))
        << ss->rttVarianceMs << " ms against " << first->roundTripVarianceUs << " and " << second->roundTripVarianceUs
        << " us";
    EXPECT_EQ(ss->congestionWindow, first->congestionWindow);
    EXPECT_EQ(ss->congestionWindow, second->congestionWindow);
    EXPECT_EQ(ss->unacknowledged, first->unacknowledged);
    EXPECT_EQ(ss->retransmits, first->retransmits);

    client->SetConnected(false);
    EXPECT_FALSE(client->TcpInfo()) << "after the close";
}

}  // namespace
}  // namespace kestrune::testing
