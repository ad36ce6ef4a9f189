// SPDX-License-Identifier: MIT
// Reconnect() from each state, and the receive deadline on the scripted
// socket layer: the events raised in order, the state after, and when the
// next attempt comes.

#include <functional>
#include <string>
#include <vector>

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

constexpr SOCKET S1 = FakeSocketApi::FirstSocket;
constexpr SOCKET S2 = S1 + 1;
constexpr UINT_PTR ReceiveDeadlineTick = 4;

class ReconnectCall : public ClientTest {
protected:
    ReconnectCall() {
        client->OnReconnecting = [this](TObject* sender, int attempt, int delayMs) {
            Record(sender, "OnReconnecting(" + std::to_string(attempt) + "," + std::to_string(delayMs) + ")");
        };
        client->OnReconnectGiveUp = [this](TObject* sender) {
            Record(sender, "OnReconnectGiveUp");
        };
    }

    // A tick of the receive deadline's timer, without waiting for one.
    void DeadlineTick() {
        PostMessageA(client->Window(), WM_TIMER, ReceiveDeadlineTick, 0);
        DrainMessages();
    }

    // The state, with the receive deadline's timer counted apart from the
    // retry timer: it runs exactly while a connection stands with a limit.
    Observed Seen() const {
        const bool deadline = client->State() == ConnectionState::Established && client->ReceiveTimeout() > 0;
        EXPECT_EQ(handles.ExtraTimers(), (client->TimerEnabled() ? 1 : 0) + (deadline ? 1 : 0));
        return Observed{client->State(), client->TimerEnabled()};
    }
};

struct ReconnectRow {
    const char* name;
    ClientState from;
    std::function<void(ProbeClient&)> setup;
    std::vector<std::string> calls;
    std::vector<std::string> events;
    Observed to;
    // The retry timer's period after the call, when it runs.
    std::int32_t periodMs = 0;
    bool callsChecked = true;
};

void PrintTo(const ReconnectRow& row, std::ostream* out) {
    *out << row.name;
}

class ReconnectFrom : public ReconnectCall, public ::testing::WithParamInterface<ReconnectRow> {};

TEST_P(ReconnectFrom, State) {
    const ReconnectRow& row = GetParam();
    if (row.setup) {
        row.setup(*client);
    }
    Enter(row.from);
    client->nowMs += 60000;  // a connection that lived long

    client->Reconnect();

    if (row.callsChecked) {
        EXPECT_EQ(fake.Calls(), row.calls);
    }
    EXPECT_EQ(events, row.events);
    EXPECT_EQ(Seen(), row.to);
    if (row.to.timer) {
        EXPECT_EQ(client->RetryPeriod(), row.periodMs);
    }
}

const ReconnectRow reconnectRows[] = {
    {"Idle", ClientState::Idle, nullptr, {}, {}, IdleState},
    {"GivenUp",
     ClientState::WaitingToRetry,
     [](ProbeClient& client) { client.SetMaxReconnectAttempts(1); },
     {},
     {},
     GivenUpState},
    {"WaitingToRetryKeepsItsRetry", ClientState::WaitingToRetry, nullptr, {}, {}, WaitingState, 20000},
    // An attempt under way fails, without an error, and waits a whole period.
    {"Connecting",
     ClientState::Connecting,
     nullptr,
     CloseCalls(S1),
     {"OnDisconnected", "OnReconnecting(2,20000)"},
     WaitingState,
     20000},
    {"ConnectingCountsForTheBackoff",
     ClientState::Retrying,
     [](ProbeClient& client) {
         client.SetAutoReconnectInterval(1000);
         client.SetAutoReconnectMaxInterval(8000);
     },
     CloseCalls(S2),
     {"OnDisconnected", "OnReconnecting(3,2000)"},
     WaitingState,
     2000},
    {"ConnectingCountsForTheGiveUp",
     ClientState::Connecting,
     [](ProbeClient& client) { client.SetMaxReconnectAttempts(1); },
     CloseCalls(S1),
     {"OnDisconnected", "OnReconnectGiveUp"},
     GivenUpState},
    {"Handshaking",
     ClientState::Handshaking,
     [](ProbeClient& client) { client.SetTLS(true); },
     {},
     {"OnDisconnected", "OnReconnecting(2,20000)"},
     WaitingState,
     20000,
     false},
    // A connection is lost, and replaced whatever AutoReconnect says.
    {"Established",
     ClientState::Established,
     nullptr,
     Concat(CloseCalls(S1), OpenCalls(S2)),
     {"OnDisconnected", "OnConnectionLost", "OnReconnecting(1,0)"},
     ConnectingState},
    {"EstablishedWithAutoReconnectOpensOneConnection",
     ClientState::Established,
     [](ProbeClient& client) { client.SetAutoReconnect(true); },
     Concat(CloseCalls(S1), OpenCalls(S2)),
     {"OnDisconnected", "OnConnectionLost", "OnReconnecting(1,0)"},
     ConnectingState},
    {"EstablishedWaitsReconnectDelay",
     ClientState::Established,
     [](ProbeClient& client) { client.SetReconnectDelay(500); },
     CloseCalls(S1),
     {"OnDisconnected", "OnConnectionLost", "OnReconnecting(1,500)"},
     WaitingState,
     500},
    {"EstablishedWithReceiveTimeout",
     ClientState::Established,
     [](ProbeClient& client) { client.SetReceiveTimeout(1000); },
     Concat(CloseCalls(S1), OpenCalls(S2)),
     {"OnDisconnected", "OnConnectionLost", "OnReconnecting(1,0)"},
     ConnectingState},
};

INSTANTIATE_TEST_SUITE_P(Client, ReconnectFrom, ::testing::ValuesIn(reconnectRows),
                         [](const ::testing::TestParamInfo<ReconnectRow>& row) { return std::string(row.param.name); });

// A connection that Reconnect() ends soon after it opened counts as a failure
// once losses are paced: the waits double and the client gives up.
TEST_F(ReconnectCall, ShortConnectionsBackOffAndGiveUp) {
    client->SetReconnectDelay(100);
    client->SetAutoReconnectMaxInterval(10000);
    client->SetMaxReconnectAttempts(3);
    client->SetConnected(true);
    std::vector<std::int32_t> periods;
    for (int i = 0; i < 3; ++i) {
        Notify(FD_CONNECT);
        client->Reconnect();
        if (client->TimerEnabled()) {
            periods.push_back(client->RetryPeriod());
            Tick();
        }
    }
    EXPECT_EQ(periods, (std::vector<std::int32_t>{100, 200}));
    EXPECT_EQ(events.back(), "OnReconnectGiveUp");
    EXPECT_EQ(Seen(), GivenUpState);
}

// A handler of the loss's events that starts a connection itself keeps it:
// no second one is opened beside it.
TEST_F(ReconnectCall, AHandlerThatConnectsKeepsItsConnection) {
    Enter(ClientState::Established);
    client->OnConnectionLost = [this](TObject* sender) {
        Record(sender, "OnConnectionLost");
        client->SetConnected(true);
    };
    client->Reconnect();
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnConnectionLost", "OnReconnecting(1,0)"}));
    EXPECT_EQ(fake.ConnectCount(), 2) << "the first connection and the handler's";
    EXPECT_EQ(Seen(), ConnectingState);
}

const std::string TimedOut = "OnError(101,10060,Connection timed out)";

struct DeadlineRow {
    const char* name;
    bool autoReconnect;
    std::vector<std::string> events;
    Observed to;
};

void PrintTo(const DeadlineRow& row, std::ostream* out) {
    *out << row.name;
}

class ReceiveDeadline : public ReconnectCall, public ::testing::WithParamInterface<DeadlineRow> {};

// Bytes that came within the limit move the deadline; a whole limit without
// any loses the connection as any failure does.
TEST_P(ReceiveDeadline, LosesAQuietConnection) {
    const DeadlineRow& row = GetParam();
    client->SetAutoReconnect(row.autoReconnect);
    client->SetReceiveTimeout(1000);
    Enter(ClientState::Established);
    EXPECT_EQ(Seen(), EstablishedState);

    client->nowMs += 600;
    Notify(FD_READ);
    client->nowMs += 600;
    DeadlineTick();
    EXPECT_EQ(events, std::vector<std::string>{}) << "600 ms since the last bytes";
    client->nowMs += 399;
    DeadlineTick();
    EXPECT_EQ(events, std::vector<std::string>{}) << "999 ms since the last bytes";
    client->nowMs += 1;
    DeadlineTick();
    EXPECT_EQ(events, row.events);
    EXPECT_EQ(Seen(), row.to);
}

const DeadlineRow deadlineRows[] = {
    {"WithoutAutoReconnect", false, {"OnDisconnected", "OnConnectionLost", TimedOut}, IdleState},
    {"WithAutoReconnect",
     true,
     {"OnDisconnected", "OnConnectionLost", TimedOut, "OnReconnecting(1,0)"},
     ConnectingState},
};

INSTANTIATE_TEST_SUITE_P(Client, ReceiveDeadline, ::testing::ValuesIn(deadlineRows),
                         [](const ::testing::TestParamInfo<DeadlineRow>& row) { return std::string(row.param.name); });

TEST_F(ReconnectCall, ReceiveTimeoutLeavesAttemptsAndHandshakesAlone) {
    client->SetReceiveTimeout(100);
    client->SetTLS(true);
    Enter(ClientState::Handshaking);
    client->nowMs += 5000;
    DeadlineTick();
    EXPECT_EQ(events, std::vector<std::string>{});
    EXPECT_EQ(Seen(), (Observed{ConnectionState::Handshaking, false}));
    client->SetConnected(false);
    EXPECT_EQ(Seen(), IdleState);
}

TEST_F(ReconnectCall, ReceiveTimeoutWrittenOnAConnectionCountsFromThen) {
    Enter(ClientState::Established);
    client->nowMs += 5000;
    client->SetReceiveTimeout(-5);
    EXPECT_EQ(client->ReceiveTimeout(), 0);
    client->SetReceiveTimeout(1000);
    EXPECT_EQ(Seen(), EstablishedState);
    client->nowMs += 999;
    DeadlineTick();
    EXPECT_EQ(events, std::vector<std::string>{});
    client->SetReceiveTimeout(0);
    client->nowMs += 5000;
    DeadlineTick();
    EXPECT_EQ(events, std::vector<std::string>{}) << "a tick taken after the deadline was given up";
    EXPECT_EQ(Seen(), EstablishedState);
}

}  // namespace
}  // namespace kestrune::testing
