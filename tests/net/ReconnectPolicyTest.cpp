// SPDX-License-Identifier: MIT
// The retry policy seen from outside: which attempt comes after how long, the
// events around it, and the give-up; the defaults keep today's sequences.

#include <cstdint>
#include <string>
#include <vector>

#include <algorithm>
#include <utility>

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

class ReconnectPolicy : public ClientTest {
protected:
    ReconnectPolicy() {
        client->OnReconnecting = [this](TObject* sender, int attempt, int delayMs) {
            Record(sender, "OnReconnecting(" + std::to_string(attempt) + "," + std::to_string(delayMs) + ")");
        };
        client->OnReconnectGiveUp = [this](TObject* sender) {
            Record(sender, "OnReconnectGiveUp");
        };
    }

    // The periods of `failures` failed attempts in a row, each one's retry
    // started by a tick.
    std::vector<std::int32_t> FailRepeatedly(int failures) {
        std::vector<std::int32_t> periods;
        client->SetConnected(true);
        for (int i = 0; i < failures; ++i) {
            if (i > 0) {
                Tick();
            }
            Notify(FD_CONNECT, WSAECONNREFUSED);
            periods.push_back(client->RetryPeriod());
        }
        return periods;
    }

    // An established connection that the peer closes `livedMs` after it opened.
    void ConnectAndLose(std::int64_t livedMs) {
        Notify(FD_CONNECT);
        client->nowMs += livedMs;
        Notify(FD_CLOSE);
    }
};

const std::string Refused = "OnError(101,10061,Connection refused)";

TEST_F(ReconnectPolicy, DefaultsRetryEveryIntervalAndNeverGiveUp) {
    EXPECT_EQ(FailRepeatedly(12), std::vector<std::int32_t>(12, 20000));
    EXPECT_EQ(events.size(), 36u);
    EXPECT_EQ((std::vector<std::string>(events.begin(), events.begin() + 6)),
              (std::vector<std::string>{"OnDisconnected", "OnReconnecting(2,20000)", Refused, "OnDisconnected",
                                        "OnReconnecting(3,20000)", "OnError(102,10061,Connection refused)"}));
    EXPECT_EQ(State(), WaitingState);
    client->SetAutoReconnectInterval(5000);
    EXPECT_EQ(client->RetryPeriod(), 5000) << "a new interval still restarts the period with itself";
}

struct BackoffRow {
    const char* name;
    std::int32_t intervalMs;
    std::int32_t maxIntervalMs;
    std::vector<std::int32_t> periods;
};

void PrintTo(const BackoffRow& row, std::ostream* out) {
    *out << row.name;
}

class Backoff : public ReconnectPolicy, public ::testing::WithParamInterface<BackoffRow> {};

TEST_P(Backoff, PeriodsOfFailedAttempts) {
    const BackoffRow& row = GetParam();
    client->SetAutoReconnectInterval(row.intervalMs);
    client->SetAutoReconnectMaxInterval(row.maxIntervalMs);
    EXPECT_EQ(FailRepeatedly(static_cast<int>(row.periods.size())), row.periods);
    for (std::size_t i = 0; i < row.periods.size(); ++i) {
        EXPECT_EQ(events[i * 3 + 1],
                  "OnReconnecting(" + std::to_string(i + 2) + "," + std::to_string(row.periods[i]) + ")");
    }
}

INSTANTIATE_TEST_SUITE_P(Client, Backoff,
                         ::testing::Values(BackoffRow{"Fixed", 1000, 0, {1000, 1000, 1000, 1000}},
                                           BackoffRow{
                                               "Doubling", 1000, 30000, {1000, 2000, 4000, 8000, 16000, 30000, 30000}},
                                           BackoffRow{"CapBelowInterval", 5000, 1000, {5000, 5000}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReconnectPolicy, AnEstablishedConnectionStartsTheDoublingAgain) {
    client->SetAutoReconnectInterval(1000);
    client->SetAutoReconnectMaxInterval(60000);
    FailRepeatedly(3);
    EXPECT_EQ(client->RetryPeriod(), 4000);
    Tick();
    Notify(FD_CONNECT);
    client->SetConnected(false);
    EXPECT_EQ(FailRepeatedly(2), (std::vector<std::int32_t>{1000, 2000}));
}

TEST_F(ReconnectPolicy, JitteredPeriodsStayWithinTheShareAndRepeatPerSeed) {
    const auto periods = [this](std::uint32_t seed) {
        client->SetConnected(false);
        client->SetReconnectSeed(seed);
        client->SetAutoReconnectInterval(1000);
        client->SetAutoReconnectMaxInterval(8000);
        client->SetAutoReconnectJitter(25);
        Tick();  // a retry that succeeds ends the previous series
        Notify(FD_CONNECT);
        client->SetConnected(false);
        return FailRepeatedly(6);
    };
    const std::vector<std::int32_t> first = periods(42);
    const std::int32_t planned[] = {1000, 2000, 4000, 8000, 8000, 8000};
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_GE(first[i], planned[i] * 3 / 4) << i;
        EXPECT_LE(first[i], planned[i] * 5 / 4) << i;
    }
    EXPECT_EQ(periods(42), first);
    EXPECT_NE(periods(43), first);
}

TEST_F(ReconnectPolicy, GivesUpAfterTheAttemptsInARow) {
    client->SetMaxReconnectAttempts(3);
    FailRepeatedly(3);
    EXPECT_EQ(
        (std::vector<std::string>(events.end() - 3, events.end())),
        (std::vector<std::string>{"OnDisconnected", "OnReconnectGiveUp", "OnError(103,10061,Connection refused)"}));
    EXPECT_EQ(State(), IdleState);
    EXPECT_EQ(fake.ConnectCount(), 3);

    events.clear();
    client->SetConnected(true);
    Notify(FD_CONNECT, WSAECONNREFUSED);
    EXPECT_EQ(events[1], "OnReconnecting(2,20000)") << "a new series after giving up";
}

TEST_F(ReconnectPolicy, NoGiveUpWhileAnAttemptThatAHandlerStartedIsUnderWay) {
    client->SetMaxReconnectAttempts(1);
    bool reconnected = false;
    client->OnDisconnected = [&](TObject*) {
        if (!std::exchange(reconnected, true)) {
            client->SetConnected(true);
        }
    };
    client->SetConnected(true);
    Notify(FD_CONNECT, WSAECONNREFUSED);
    EXPECT_EQ(std::count(events.begin(), events.end(), "OnReconnectGiveUp"), 0) << "the handler's attempt goes on";
    EXPECT_TRUE(client->SocketActive());
    EXPECT_EQ(fake.ConnectCount(), 2);
}

TEST_F(ReconnectPolicy, GiveUpWithoutHandlersStillReportsTheError) {
    client->OnReconnectGiveUp.Clear();
    client->OnError.Clear();
    client->SetMaxReconnectAttempts(1);
    client->SetConnected(true);
    Notify(FD_CONNECT, WSAECONNREFUSED);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "exception(Connection refused)"}));
    EXPECT_EQ(State(), IdleState);
}

TEST_F(ReconnectPolicy, LossReconnectsAtOnceByDefault) {
    client->SetAutoReconnect(true);
    client->SetConnected(true);
    ConnectAndLose(0);
    EXPECT_EQ(events, (std::vector<std::string>{"OnConnected", "OnDisconnected", "OnDisconnected", "OnConnectionLost",
                                                "OnReconnecting(1,0)"}));
    EXPECT_EQ(fake.ConnectCount(), 2);
    EXPECT_EQ(State(), ConnectingState);
}

TEST_F(ReconnectPolicy, ReconnectDelayWaitsOnTheTimer) {
    client->SetAutoReconnect(true);
    client->SetReconnectDelay(500);
    client->SetConnected(true);
    ConnectAndLose(60000);
    EXPECT_EQ(events.back(), "OnReconnecting(1,500)");
    EXPECT_EQ(fake.ConnectCount(), 1) << "no attempt before the delay";
    EXPECT_EQ(State(), WaitingState);
    EXPECT_EQ(client->RetryPeriod(), 500);
    Tick();
    EXPECT_EQ(fake.ConnectCount(), 2);

    // Cancelled like any retry: True, then False.
    ConnectAndLose(60000);
    client->SetConnected(true);
    client->SetConnected(false);
    EXPECT_EQ(State(), IdleState);
}

// A server that accepts and closes at once meets growing waits once losses
// are paced, and a connection that lives resets them.
TEST_F(ReconnectPolicy, ShortConnectionsBackOffTheDelay) {
    client->SetAutoReconnect(true);
    client->SetReconnectDelay(250);
    client->SetAutoReconnectMaxInterval(2000);
    client->SetConnected(true);
    std::vector<std::int32_t> waits;
    for (int i = 0; i < 6; ++i) {
        ConnectAndLose(10);
        waits.push_back(client->RetryPeriod());
        Tick();
    }
    EXPECT_EQ(waits, (std::vector<std::int32_t>{250, 500, 1000, 2000, 2000, 2000}));
    ConnectAndLose(TSimpleTCPClient::ShortConnectionMs);
    EXPECT_EQ(client->RetryPeriod(), 250);
    EXPECT_EQ(events.back(), "OnReconnecting(1,250)");
}

TEST_F(ReconnectPolicy, ShortConnectionsCountTowardsGivingUpOnlyWhenPaced) {
    client->SetAutoReconnect(true);
    client->SetMaxReconnectAttempts(2);
    client->SetConnected(true);
    for (int i = 0; i < 3; ++i) {
        ConnectAndLose(0);
    }
    EXPECT_EQ(State(), ConnectingState) << "unpaced, a loss is no failed attempt";

    client->SetReconnectDelay(100);
    ConnectAndLose(0);
    Tick();
    events.clear();
    ConnectAndLose(0);
    EXPECT_EQ(events, (std::vector<std::string>{"OnConnected", "OnDisconnected", "OnDisconnected", "OnConnectionLost",
                                                "OnReconnectGiveUp"}));
    EXPECT_EQ(State(), IdleState);
}

}  // namespace
}  // namespace kestrune::testing
