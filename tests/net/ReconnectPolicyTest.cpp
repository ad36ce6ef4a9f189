// SPDX-License-Identifier: MIT
// The retry policy seen from outside: which attempt comes after how long, the
// events around it, and the give-up; the defaults keep today's sequences.

#include <cstdint>
#include <string>
#include <vector>

#include <algorithm>
#include <functional>
#include <utility>

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// Drives the client through scripted socket notifications, a hand-set clock and hand-made timer
// ticks, then compares the recorded events, the retry timer's period and the final state with what
// the retry settings call for. A scenario sets its policy first, starts an attempt with
// SetConnected(true), and then reports its outcome through Notify. Where the client waits on its
// timer, Tick must come before the next outcome; where a loss reconnects with no delay, the next
// attempt is already under way. The two callbacks set here add the retry events to the same list
// as the fixture's other events, so their relative order can be checked.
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
        // Each period is read right after its failure, while that retry is still waiting. The last
        // one is never ticked, so the caller gets the client back with a retry pending and has to
        // tick or cancel it before starting a separate series.
        std::vector<std::int32_t> periods;
        client->SetConnected(true);
        for (int i = 0; i < failures; ++i) {
            // The first attempt was started by SetConnected(true) above; each later one needs the
            // timer to fire first.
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
        // Needs an attempt under way. The clock moves between the two notifications, so `livedMs`
        // is exactly the lifetime the client measures. Without a reconnect delay the close already
        // opens the next attempt, so calls can follow each other directly; with a delay a Tick has
        // to come between them.
        Notify(FD_CONNECT);
        client->nowMs += livedMs;
        Notify(FD_CLOSE);
    }
};

// The first number is the socket, which rises by one with each attempt: 101 for the first, 102 for
// the second. The second number is the error code.
const std::string Refused = "OnError(101,10061,Connection refused)";

TEST_F(ReconnectPolicy, DefaultsRetryEveryIntervalAndNeverGiveUp) {
    // Each refusal leaves three events (OnDisconnected, OnError, OnReconnecting), so 12 failures
    // make 36. The first announcement names attempt 2, because the attempt that just failed was
    // number 1.
    EXPECT_EQ(FailRepeatedly(12), std::vector<std::int32_t>(12, 20000));
    EXPECT_EQ(events.size(), 36u);
    EXPECT_EQ((std::vector<std::string>(events.begin(), events.begin() + 6)),
              (std::vector<std::string>{"OnDisconnected", Refused, "OnReconnecting(2,20000)", "OnDisconnected",
                                        "OnError(102,10061,Connection refused)", "OnReconnecting(3,20000)"}));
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

// Found by GoogleTest through argument-dependent lookup, so it must stay in the row's namespace.
// Without it a failing row would be printed as raw bytes instead of its name.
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
        // OnReconnecting is the third event of each failure, hence index i * 3 + 2. For i = 0 that
        // is events[2], announcing attempt 2; for i = 1 it is events[5], announcing attempt 3.
        EXPECT_EQ(events[i * 3 + 2],
                  "OnReconnecting(" + std::to_string(i + 2) + "," + std::to_string(row.periods[i]) + ")");
    }
}

// A maximum of 0 leaves the interval fixed. With 1000 and 30000 the wait doubles up to 16000, and
// the next step, 32000, is cut to 30000. A maximum below the interval does not shorten it: 5000
// stays 5000 under a cap of 1000.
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
    // Starts the fourth attempt, which succeeds. Without that success the next failure would go on
    // from 4000; after it the series begins at 1000 again.
    Tick();
    Notify(FD_CONNECT);
    client->SetConnected(false);
    EXPECT_EQ(FailRepeatedly(2), (std::vector<std::int32_t>{1000, 2000}));
}

TEST_F(ReconnectPolicy, JitteredPeriodsStayWithinTheShareAndRepeatPerSeed) {
    const auto periods = [this](std::uint32_t seed) {
        // Ends a standing connection but not a pending retry, which is why the steps below let a
        // retry succeed and then disconnect. The seed is set anew for each series, so that the
        // same seed can be expected to give the same waits.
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
    // The doubling before jitter, with 16000 cut to the cap of 8000. A share of 25 percent allows
    // 750 to 1250 for the first wait and 6000 to 10000 for the capped ones, so a jittered wait may
    // exceed the cap.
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
    // The third failure ends with the give-up in the place where OnReconnecting would stand, and
    // no fourth connect is made.
    EXPECT_EQ(
        (std::vector<std::string>(events.end() - 3, events.end())),
        (std::vector<std::string>{"OnDisconnected", "OnError(103,10061,Connection refused)", "OnReconnectGiveUp"}));
    EXPECT_EQ(State(), GivenUpState);
    EXPECT_EQ(fake.ConnectCount(), 3);

    events.clear();
    client->SetConnected(true);
    Notify(FD_CONNECT, WSAECONNREFUSED);
    EXPECT_EQ(events[2], "OnReconnecting(2,20000)") << "a new series after giving up";
}

TEST_F(ReconnectPolicy, NoGiveUpWhileAnAttemptThatAHandlerStartedIsUnderWay) {
    client->SetMaxReconnectAttempts(1);
    bool reconnected = false;
    // Replaces the fixture's recording handler, so OnDisconnected does not appear in `events`
    // here. The flag lets only the first call start an attempt. With a maximum of 1 that first
    // refusal would otherwise end in a give-up, so the client has to notice the handler's attempt
    // before deciding.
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
    // With no OnError handler the failure surfaces as an exception, which the fixture records as
    // text. The give-up has no handler either and shows only in the state.
    client->OnError.Clear();
    client->SetMaxReconnectAttempts(1);
    client->SetConnected(true);
    Notify(FD_CONNECT, WSAECONNREFUSED);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "exception(Connection refused)"}));
    EXPECT_EQ(State(), GivenUpState);
}

TEST_F(ReconnectPolicy, LossReconnectsAtOnceByDefault) {
    client->SetAutoReconnect(true);
    client->SetConnected(true);
    ConnectAndLose(0);
    // A close without an error code raises OnDisconnected twice and no OnError, unlike a reset,
    // which raises it once and reports its error. The announced attempt is 1, since counting
    // starts over once a connection was established.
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
    // True starts the waiting attempt right away, and False then drops it together with the retry.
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
    // The lifetime equals the limit exactly, which already counts as long enough: the wait falls
    // from 2000 back to 250.
    ConnectAndLose(TSimpleTCPClient::ShortConnectionMs);
    EXPECT_EQ(client->RetryPeriod(), 250);
    EXPECT_EQ(events.back(), "OnReconnecting(1,250)");
}

TEST_F(ReconnectPolicy, ShortConnectionsCountTowardsGivingUpOnlyWhenPaced) {
    client->SetAutoReconnect(true);
    client->SetMaxReconnectAttempts(2);
    client->SetConnected(true);
    // Three losses exceed the maximum of 2, yet without a delay they are not counted. No Tick is
    // needed, as each loss opens the next attempt at once.
    for (int i = 0; i < 3; ++i) {
        ConnectAndLose(0);
    }
    EXPECT_EQ(State(), ConnectingState) << "unpaced, a loss is no failed attempt";

    client->SetReconnectDelay(100);
    // The first counted failure, which waits 100 ms. The second one below reaches the maximum of
    // 2; clearing the events before it leaves only what that last loss raised.
    ConnectAndLose(0);
    Tick();
    events.clear();
    ConnectAndLose(0);
    EXPECT_EQ(events, (std::vector<std::string>{"OnConnected", "OnDisconnected", "OnDisconnected", "OnConnectionLost",
                                                "OnReconnectGiveUp"}));
    EXPECT_EQ(State(), GivenUpState);
}

// Every event of a failure, in the order that a handler sees them: the
// failure's own events first, then what the client does next.
struct OrderRow {
    const char* name;
    // Takes the base fixture because EventOrder is itself built on this row type and is defined
    // after it. The helpers below cast back to EventOrder, which is valid only because the test
    // body passes its own object.
    std::function<void(ReconnectPolicy&)> story;
    std::vector<std::string> events;
    Observed to;
};

void PrintTo(const OrderRow& row, std::ostream* out) {
    *out << row.name;
}

// Makes the client, Notify and Tick public, so that the free helper functions used by the stories
// can reach them.
class EventOrder : public ReconnectPolicy, public ::testing::WithParamInterface<OrderRow> {
public:
    ProbeClient& Client() { return *client; }
    using ClientTest::Notify;
    using ClientTest::Tick;
};

void Refuse(ReconnectPolicy& test) {
    static_cast<EventOrder&>(test).Notify(FD_CONNECT, WSAECONNREFUSED);
}
void Accept(ReconnectPolicy& test) {
    static_cast<EventOrder&>(test).Notify(FD_CONNECT);
}
// An error of 0 is an orderly close by the peer; WSAECONNRESET makes it a reset, with a different
// set of events.
void Close(ReconnectPolicy& test, int error = 0) {
    static_cast<EventOrder&>(test).Notify(FD_CLOSE, error);
}
void TickOnce(ReconnectPolicy& test) {
    static_cast<EventOrder&>(test).Tick();
}
ProbeClient& ClientOf(ReconnectPolicy& test) {
    return static_cast<EventOrder&>(test).Client();
}

TEST_P(EventOrder, OfAFailureAndWhatFollows) {
    const OrderRow& row = GetParam();
    row.story(*this);
    EXPECT_EQ(events, row.events);
    EXPECT_EQ(State(), row.to);
}

// These strings must be defined above orderRows: objects at namespace scope are initialised in the
// order of their definition, and the rows copy them.
const std::string Reset101 = "OnError(101,10054,Connection reset by peer)";
const std::string Refused102 = "OnError(102,10061,Connection refused)";

const OrderRow orderRows[] = {
    {"GiveUpAfterTwoRefusals",
     [](ReconnectPolicy& test) {
         ClientOf(test).SetMaxReconnectAttempts(2);
         ClientOf(test).SetConnected(true);
         Refuse(test);
         TickOnce(test);
         Refuse(test);
     },
     {"OnDisconnected", Refused, "OnReconnecting(2,20000)", "OnDisconnected", Refused102, "OnReconnectGiveUp"},
     GivenUpState},
    {"RetriedRefusal",
     [](ReconnectPolicy& test) {
         ClientOf(test).SetConnected(true);
         Refuse(test);
         TickOnce(test);
         Refuse(test);
     },
     {"OnDisconnected", Refused, "OnReconnecting(2,20000)", "OnDisconnected", Refused102, "OnReconnecting(3,20000)"},
     WaitingState},
    {"ResetThenReconnected",
     [](ReconnectPolicy& test) {
         // No tick between Close and the second Accept: with the default delay of zero the loss
         // itself opens socket 102, which Accept then completes.
         ClientOf(test).SetAutoReconnect(true);
         ClientOf(test).SetConnected(true);
         Accept(test);
         Close(test, WSAECONNRESET);
         Accept(test);
     },
     {"OnConnected", "OnDisconnected", "OnConnectionLost", Reset101, "OnReconnecting(1,0)", "OnConnected"},
     EstablishedState},
    {"PeerCloseThenRefused",
     [](ReconnectPolicy& test) {
         // The attempt after the loss is number 1, so its refusal announces number 2. That wait is
         // the retry interval of 20000, not the zero delay that applied to the loss.
         ClientOf(test).SetAutoReconnect(true);
         ClientOf(test).SetConnected(true);
         Accept(test);
         Close(test);
         Refuse(test);
     },
     {"OnConnected", "OnDisconnected", "OnDisconnected", "OnConnectionLost", "OnReconnecting(1,0)", "OnDisconnected",
      Refused102, "OnReconnecting(2,20000)"},
     WaitingState},
    // A connection that lived too short a time counts as a failure for
    // the waits, but the attempt after it is still the first since a
    // connection was established.
    {"ShortConnectionResetWithADelay",
     [](ReconnectPolicy& test) {
         // The clock never moves, so both connections live 0 ms and count as short. The wait
         // doubles from 250 to 500, while the attempt number stays 1 both times.
         ClientOf(test).SetAutoReconnect(true);
         ClientOf(test).SetReconnectDelay(250);
         ClientOf(test).SetAutoReconnectMaxInterval(4000);
         ClientOf(test).SetConnected(true);
         Accept(test);
         Close(test);
         TickOnce(test);
         Accept(test);
         Close(test, WSAECONNRESET);
     },
     {"OnConnected", "OnDisconnected", "OnDisconnected", "OnConnectionLost", "OnReconnecting(1,250)", "OnConnected",
      "OnDisconnected", "OnConnectionLost", "OnError(102,10054,Connection reset by peer)", "OnReconnecting(1,500)"},
     WaitingState},
    {"ShortConnectionResetGivesUpLast",
     [](ReconnectPolicy& test) {
         // With a delay set, the one short connection is already the single failure allowed. The
         // give-up therefore replaces OnReconnecting and comes after the reset's OnError.
         ClientOf(test).SetAutoReconnect(true);
         ClientOf(test).SetReconnectDelay(100);
         ClientOf(test).SetMaxReconnectAttempts(1);
         ClientOf(test).SetConnected(true);
         Accept(test);
         Close(test, WSAECONNRESET);
     },
     {"OnConnected", "OnDisconnected", "OnConnectionLost", Reset101, "OnReconnectGiveUp"},
     GivenUpState},
};

INSTANTIATE_TEST_SUITE_P(Client, EventOrder, ::testing::ValuesIn(orderRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A handler of OnError may start an attempt itself: the client then neither
// gives up nor starts a second one, and no event follows the give-up.
TEST_F(ReconnectPolicy, AHandlerOfOnErrorThatReconnectsKeepsTheGiveUpRule) {
    client->SetMaxReconnectAttempts(1);
    bool reconnected = false;
    client->OnError = [&](TObject*, int, int code, const std::string&) {
        events.push_back("OnError(" + std::to_string(code) + ")");
        if (!std::exchange(reconnected, true)) {
            client->SetConnected(true);
        }
    };
    client->SetConnected(true);
    Notify(FD_CONNECT, WSAECONNREFUSED);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(10061)"}));
    EXPECT_EQ(State(), ConnectingState);
    EXPECT_EQ(fake.ConnectCount(), 2);

    // The handler's flag is used up, so this refusal leaves no attempt under way and the give-up
    // goes ahead.
    Notify(FD_CONNECT, WSAECONNREFUSED);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(10061)", "OnDisconnected", "OnError(10061)",
                                                "OnReconnectGiveUp"}));
    EXPECT_EQ(State(), GivenUpState);
}

// What follows a failure is told once, after its OnError, and only if the
// handler of OnError has not changed it.
TEST_F(ReconnectPolicy, AHandlerOfOnErrorDecidesWhatFollows) {
    struct Case {
        const char* name;
        std::function<void(FakeSocketApi&, ProbeClient&)> handler;
        std::vector<std::string> events;
        Observed to;
    };
    const Case cases[] = {
        {"starts an attempt that fails at once",
         [](FakeSocketApi& api, ProbeClient& c) {
             // The attempt fails inside SetConnected, so its events are raised while the first
             // OnError is still running. Two attempts have then failed, so attempt 3 is announced,
             // once; the announcement of attempt 2 that the first refusal would have made is
             // dropped.
             api.FailNext("socket", WSAEMFILE);
             c.SetConnected(true);
         },
         {"OnDisconnected", "OnError(10061)", "OnDisconnected", "OnError(10024)", "OnReconnecting(3,20000)"},
         WaitingState},
        {"cancels the retry",
         [](FakeSocketApi&, ProbeClient& c) {
             c.SetConnected(true);
             c.SetConnected(false);
         },
         {"OnDisconnected", "OnError(10061)", "OnDisconnected"},
         IdleState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool handled = false;
        client->OnError = [&](TObject*, int, int code, const std::string&) {
            // Records the code without the socket number, which differs from case to case because
            // they share one client.
            events.push_back("OnError(" + std::to_string(code) + ")");
            // The flag is set before the handler runs. The first case raises OnError again from
            // within the handler, which would otherwise call itself over and over.
            if (!std::exchange(handled, true)) {
                c.handler(fake, *client);
            }
        };
        client->SetConnected(true);
        Notify(FD_CONNECT, WSAECONNREFUSED);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(State(), c.to);
        // Cancels a retry the case may have left waiting, so the next case starts idle. The events
        // are cleared last because these two calls add some of their own.
        client->SetConnected(true);
        client->SetConnected(false);
        events.clear();
    }
}

}  // namespace
}  // namespace kestrune::testing
