// SPDX-License-Identifier: MIT
// Failover between Host and FailoverHosts over real loopback sockets: a port
// that refuses, a listener that drops every SYN, and one that accepts; the
// order of the attempts as CurrentHost() tells it at each event, the time to
// the connection, and the give-up after MaxReconnectAttempts rounds.

#include <string>
#include <vector>

#include "tests/net/EndpointClientFixture.h"
#include "tests/support/LoopbackListener.h"

namespace kestrune::testing {
namespace {

using Failover = EndpointClientTest;

std::string Loopback(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

TEST_F(Failover, GoesOnAtOnceFromARefusalAndADeadHostToTheThirdEndpoint) {
    const std::uint16_t refused = UnusedLoopbackPort();
    BlackHoleListener deadHost;
    LoopbackListener live;
    constexpr int timeout = 300;
    client->SetHost("127.0.0.1");
    client->SetPort(refused);
    client->SetFailoverHosts(Loopback(deadHost.Port()) + ", " + Loopback(live.Port()));
    client->SetConnectTimeout(timeout);
    EXPECT_EQ(client->CurrentHost(), Loopback(refused));
    std::vector<std::string> failovers;
    client->OnTrace = [&](TObject*, const std::string& line) {
        if (line.starts_with("failover to ") || line.starts_with("connected to ")) {
            failovers.push_back(line);
        }
    };

    const Clock::time_point started = Clock::now();
    client->SetConnected(true);
    ASSERT_TRUE(WaitFor("OnConnected"));
    const UniqueFd peer = live.Accept();
    ASSERT_TRUE(peer.Valid());
    // The trace names each next endpoint before its OnReconnecting.
    EXPECT_EQ(failovers, (std::vector<std::string>{"failover to " + Loopback(deadHost.Port()),
                                                   "failover to " + Loopback(live.Port()),
                                                   "connected to 127.0.0.1 port " + std::to_string(live.Port())}));
    client->OnTrace.Clear();
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "OnError(10061) " + Loopback(refused),
                            "OnReconnecting(1,0) " + Loopback(deadHost.Port()),
                            "OnError(10060) " + Loopback(deadHost.Port()),
                            "OnReconnecting(1,0) " + Loopback(live.Port()),
                            "OnConnected " + Loopback(live.Port()),
                        }));
    // The refusal costs next to nothing and the dead host its ConnectTimeout;
    // no retry period (20 s by default) is waited within the round. The
    // bounds leave room for a slow run under valgrind.
    const long connectedMs = MsBetween(started, seen.back().at);
    RecordProperty("connected_ms", static_cast<int>(connectedMs));
    RecordProperty("refused_ms", static_cast<int>(MsBetween(started, seen[0].at)));
    EXPECT_GE(connectedMs, timeout);
    EXPECT_LT(connectedMs, timeout + 1000);
    EXPECT_LT(MsBetween(started, seen[0].at), 1000);

    // A lost connection begins the next round at Host and Port.
    seen.clear();
    client->SetAutoReconnect(true);
    ::shutdown(peer.Get(), SHUT_RDWR);
    ASSERT_TRUE(WaitFor("OnConnected"));
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "OnConnectionLost " + Loopback(live.Port()),
                            "OnReconnecting(1,0) " + Loopback(refused),
                            "OnError(10061) " + Loopback(refused),
                            "OnReconnecting(1,0) " + Loopback(deadHost.Port()),
                            "OnError(10060) " + Loopback(deadHost.Port()),
                            "OnReconnecting(1,0) " + Loopback(live.Port()),
                            "OnConnected " + Loopback(live.Port()),
                        }));
    client->SetConnected(false);
}

TEST_F(Failover, ARoundCountsAsOneFailureAndTheClientGivesUpAfterTheRoundsAllowed) {
    const std::uint16_t first = UnusedLoopbackPort();
    const std::uint16_t second = UnusedLoopbackPort();
    constexpr int interval = 400;
    client->SetHost("127.0.0.1");
    client->SetPort(first);
    // An entry that is not in the form fails in its turn, as the others do.
    client->SetFailoverHosts(Loopback(second) + ",127.0.0.1:99999");
    client->SetAutoReconnectInterval(interval);
    client->SetMaxReconnectAttempts(2);

    client->SetConnected(true);
    ASSERT_TRUE(WaitFor("OnReconnectGiveUp"));
    const std::string bad = "127.0.0.1:99999";
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "OnError(10061) " + Loopback(first),
                            "OnReconnecting(1,0) " + Loopback(second),
                            "OnError(10061) " + Loopback(second),
                            "OnReconnecting(1,0) " + bad,
                            "OnError(10022) " + bad,
                            "OnReconnecting(2,400) " + Loopback(first),
                            "OnError(10061) " + Loopback(first),
                            "OnReconnecting(2,0) " + Loopback(second),
                            "OnError(10061) " + Loopback(second),
                            "OnReconnecting(2,0) " + bad,
                            "OnError(10022) " + bad,
                            "OnReconnectGiveUp " + Loopback(first),
                        }));
    // One retry period between the rounds, none within them.
    const long betweenRounds = MsBetween(seen[5].at, seen[6].at);
    RecordProperty("between_rounds_ms", static_cast<int>(betweenRounds));
    EXPECT_GE(betweenRounds, interval - 5);
    const long withinRound = MsBetween(seen[6].at, seen[10].at);
    RecordProperty("within_round_ms", static_cast<int>(withinRound));
    EXPECT_LT(withinRound, interval / 2);
    EXPECT_FALSE(client->TimerEnabled());
    EXPECT_FALSE(client->SocketActive());
}

TEST_F(Failover, AHandlerThatStartsAnAttemptBeginsARoundAtTheFirstEndpoint) {
    const std::uint16_t refused = UnusedLoopbackPort();
    LoopbackListener live;
    client->SetHost("127.0.0.1");
    client->SetPort(refused);
    client->SetFailoverHosts(Loopback(UnusedLoopbackPort()) + "," + Loopback(live.Port()));
    int errors = 0;
    client->OnError = [&](TObject*, int, int code, const std::string&) {
        Note("OnError(" + std::to_string(code) + ")");
        // The first failure sends the client to the live port on its own.
        if (++errors == 1) {
            client->SetPort(live.Port());
            client->SetConnected(true);
        }
    };
    client->SetConnected(true);
    ASSERT_TRUE(WaitFor("OnConnected"));
    EXPECT_EQ(Events(), (std::vector<std::string>{"OnError(10061) " + Loopback(refused),
                                                  "OnConnected " + Loopback(live.Port())}));
    client->SetConnected(false);
}

}  // namespace
}  // namespace kestrune::testing
