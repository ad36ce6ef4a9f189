// SPDX-License-Identifier: MIT
// The client's trace on the scripted socket layer: the lines of a give-up, a
// paced reconnection, a lost connection, a deadline and a failed look-up, in
// the order the decisions come, and a handler that throws, which does not
// stop the client.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/Connector.h"
#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// Checks the wording and the order of the lines a client passes to OnTrace. The constructor binds
// a handler that records them, marked with a prefix, among the fixture's other events, and
// TraceLines picks them out again. Each row of the table holds a story that drives the client
// through scripted notifications, timer ticks and a clock set by hand, together with the lines it
// must leave. The last test swaps the recording handler for one that throws.
class ClientTrace : public ClientTest {
protected:
    ClientTrace() {
        client->OnTrace = [this](TObject* sender, const std::string& text) {
            Record(sender, "trace: " + text);
        };
    }

    // Only the trace's lines, which the events around them place.
    std::vector<std::string> TraceLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : events) {
            if (line.starts_with("trace: ")) {
                lines.push_back(line.substr(7));
            }
        }
        return lines;
    }
};

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores. The story takes a ClientTrace because TraceOf is not declared
// yet.
struct TraceRow {
    const char* name;
    std::function<void(ProbeClient&, ClientTrace&)> story;
    std::vector<std::string> lines;
};

// GoogleTest finds this overload by the type of its argument and prints the name where it would
// otherwise dump the bytes of the row.
void PrintTo(const TraceRow& row, std::ostream* out) {
    *out << row.name;
}

// The stories are lambdas outside the class. The using declarations make Notify and Tick public
// here, so that they can call them.
class TraceOf : public ClientTrace, public ::testing::WithParamInterface<TraceRow> {
public:
    using ClientTest::Notify;
    using ClientTest::Tick;
};

TEST_P(TraceOf, TheDecisionsInOrder) {
    GetParam().story(*client, *this);
    EXPECT_EQ(TraceLines(), GetParam().lines);
}

const TraceRow traceRows[] = {
    {"GiveUpAfterGrowingWaits",
     [](ProbeClient& client, ClientTrace& test) {
         // The cast holds because rows are run only by the TraceOf test, which passes itself.
         auto& steps = static_cast<TraceOf&>(test);
         client.SetAutoReconnectInterval(1000);
         client.SetAutoReconnectMaxInterval(30000);
         client.SetMaxReconnectAttempts(3);
         client.SetConnected(true);
         for (int i = 0; i < 3; ++i) {
             // SetConnected has started the first attempt, so only later rounds need a tick to run
             // out the wait. Three failures thus have two waits between them, 1000 ms and then the
             // doubled 2000 ms, both under the limit of 30000; the third failure ends in the
             // give-up instead of a wait.
             if (i > 0) {
                 steps.Tick();
             }
             steps.Notify(FD_CONNECT, WSAECONNREFUSED);
         }
     },
     {"attempt to 127.0.0.1 port 80", "attempt failed: 10061 Connection refused",
      "retry 2 in 1000 ms: after a failed attempt, backoff step 1", "attempt to 127.0.0.1 port 80",
      "attempt failed: 10061 Connection refused", "retry 3 in 2000 ms: after a failed attempt, backoff step 2",
      "attempt to 127.0.0.1 port 80", "attempt failed: 10061 Connection refused",
      "gave up after 3 failed attempts in a row"}},
    {"FixedIntervalNamesNoBackoff",
     [](ProbeClient& client, ClientTrace& test) {
         // With no maximum interval set, the wait is the plain interval of 20000 ms and the line
         // mentions no backoff step.
         client.SetConnected(true);
         static_cast<TraceOf&>(test).Notify(FD_CONNECT, WSAETIMEDOUT);
     },
     {"attempt to 127.0.0.1 port 80", "attempt failed: 10060 Connection timed out",
      "retry 2 in 20000 ms: after a failed attempt"}},
    {"ShortConnectionsBackOff",
     [](ProbeClient& client, ClientTrace& test) {
         auto& steps = static_cast<TraceOf&>(test);
         client.SetAutoReconnect(true);
         client.SetReconnectDelay(250);
         client.SetAutoReconnectMaxInterval(2000);
         client.SetConnected(true);
         for (int i = 0; i < 2; ++i) {
             steps.Notify(FD_CONNECT);
             // The connection lasts 10 ms by the client's scripted clock, which counts as short.
             // The waits therefore grow from the delay of 250 to 500 ms, but each stays "retry 1",
             // since a connection was made in between. The last tick starts the attempt that
             // closes the list.
             client.nowMs += 10;
             steps.Notify(FD_CLOSE);
             steps.Tick();
         }
     },
     {"attempt to 127.0.0.1 port 80", "connected to 127.0.0.1 port 80", "connection closed by the peer after 10 ms",
      "retry 1 in 250 ms: after a short connection, backoff step 1", "attempt to 127.0.0.1 port 80",
      "connected to 127.0.0.1 port 80", "connection closed by the peer after 10 ms",
      "retry 1 in 500 ms: after a short connection, backoff step 2", "attempt to 127.0.0.1 port 80"}},
    {"LostConnectionReconnectsAtOnce",
     [](ProbeClient& client, ClientTrace& test) {
         auto& steps = static_cast<TraceOf&>(test);
         client.SetAutoReconnect(true);
         client.SetConnected(true);
         steps.Notify(FD_CONNECT);
         // After 5000 ms the connection is not a short one, and no ReconnectDelay is set. The wait
         // is 0 ms and the new attempt follows within the same notification, without a tick.
         client.nowMs += 5000;
         steps.Notify(FD_CLOSE, WSAECONNRESET);
     },
     {"attempt to 127.0.0.1 port 80", "connected to 127.0.0.1 port 80",
      "connection lost after 5000 ms: 10054 Connection reset by peer", "retry 1 in 0 ms: after a lost connection",
      "attempt to 127.0.0.1 port 80"}},
    {"ConnectTimeout",
     [](ProbeClient& client, ClientTrace&) {
         client.SetConnectTimeout(400);
         client.SetConnected(true);
         // Posting the deadline timer's own message stands in for waiting 400 ms, and draining the
         // queue delivers it.
         PostMessageA(client.Window(), WM_TIMER, Connector::DeadlineTimerId, 0);
         DrainMessages();
     },
     {"attempt to 127.0.0.1 port 80", "connect timeout: nothing connected within 400 ms",
      "attempt failed: 10060 Connection timed out", "retry 2 in 20000 ms: after a failed attempt"}},
    {"LookupFailure",
     [](ProbeClient& client, ClientTrace&) {
         // The look-up fails inside SetConnected(true), so no "attempt to" line appears. Switching
         // Connected off afterwards adds no line either.
         client.SetHost("nowhere.invalid");
         client.SetConnected(true);
         client.SetConnected(false);
     },
     {"look-up nowhere.invalid failed: Host not found", "attempt failed: 10014 Bad address",
      "retry 2 in 20000 ms: after a failed attempt"}},
};

INSTANTIATE_TEST_SUITE_P(Client, TraceOf, ::testing::ValuesIn(traceRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ClientTrace, AThrowingHandlerIsReportedAndTheClientGoesOn) {
    // This replaces the recording handler, so the events below hold no trace lines, only the
    // reports of what was thrown: one for the attempt and one for the connection, both ahead of
    // OnConnected.
    client->OnTrace = [](TObject*, const std::string&) {
        throw std::runtime_error("trace handler");
    };
    client->SetConnected(true);
    Notify(FD_CONNECT);
    EXPECT_EQ(events,
              (std::vector<std::string>{"exception(trace handler)", "exception(trace handler)", "OnConnected"}));
    EXPECT_EQ(State(), EstablishedState);
}

}  // namespace
}  // namespace kestrune::testing
