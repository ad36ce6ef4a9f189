// SPDX-License-Identifier: MIT
// The client's way to its peer on the scripted layer: address families and
// literals, look-ups off the thread and their cancellation, the race over
// several addresses, and the deadline.

#include "net/Connector.h"
#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// Each test sets properties on the fixture's client, calls SetConnected(true) and compares the
// calls recorded by the fake socket layer, and the events raised, with exact lists. The fake
// finishes nothing by itself here: AnswerLookups completes pending look-ups, Notify and
// NotifySocket deliver the outcome of a connect, and Fire stands in for a timer running out. What
// these queue reaches the client when the messages are drained. Fake sockets are numbered in order
// of creation, so S1 is the 101 and S2 the 102 of the expected strings, and an extra or missing
// socket shifts every later number.
constexpr SOCKET S1 = FakeSocketApi::FirstSocket;
constexpr SOCKET S2 = S1 + 1;

class ConnectSequence : public ClientTest {
protected:
    // Posts the tick instead of waiting for it, so no test depends on real time. It also delivers
    // a tick for a timer that has already been stopped, which the deadline test uses to imitate
    // one left in the queue.
    void Fire(UINT_PTR timerId) {
        PostMessageA(client->Window(), WM_TIMER, timerId, 0);
        DrainMessages();
    }
    // ASSERT_TRUE returns from this helper only: if the fake refuses the notification, the test is
    // marked failed but its next lines still run.
    void NotifySocket(SOCKET s, long event, int error = 0) {
        ASSERT_TRUE(fake.Notify(s, event, error));
        DrainMessages();
    }
};

// The length of `calls` also picks the outcome to expect: four calls reach connect, while a
// shorter list ends before any socket is made and must fail.
struct LiteralCase {
    const char* host;
    TAddressFamily family;
    std::vector<std::string> calls;
};

TEST_F(ConnectSequence, LiteralsOfEachFamily) {
    const LiteralCase cases[] = {
        {"::1",
         afIPv6,
         {"inet_addr(::1)", "WSASocket(23,1,6)", "WSAAsyncSelect(#,0x401,0x31)", "connect(#,23,[::1]:80,28)"}},
        {"[2001:db8::7]",
         afAny,
         {"inet_addr([2001:db8::7])", "WSASocket(23,1,6)", "WSAAsyncSelect(#,0x401,0x31)",
          "connect(#,23,[2001:db8::7]:80,28)"}},
        {"10.0.0.7",
         afAny,
         {"inet_addr(10.0.0.7)", "socket(2,1,6)", "WSAAsyncSelect(#,0x401,0x31)", "connect(#,2,10.0.0.7:80,16)"}},
        // IPv4 alone is the old client: an IPv6 literal is a name it cannot find.
        {"::1", afIPv4, {"inet_addr(::1)", "gethostbyname(::1)"}},
        // A literal of the family that was not asked for is not tried.
        {"10.0.0.7", afIPv6, {"inet_addr(10.0.0.7)"}},
    };
    SOCKET next = S1;  // each case's socket, written # in its calls
    for (const LiteralCase& literal : cases) {
        SCOPED_TRACE(literal.host);
        std::vector<std::string> expected = literal.calls;
        for (std::string& call : expected) {
            // Only the first mark of a call is replaced, so a call may hold just one. The third
            // case, for example, expects connect(103,...), as the two before it used 101 and 102.
            if (const auto mark = call.find('#'); mark != std::string::npos) {
                call.replace(mark, 1, std::to_string(next));
            }
        }
        // Ending the previous case comes before ClearCalls, so that the calls and events of
        // closing its socket stay out of this case's lists.
        client->SetConnected(false);
        client->SetTimerEnabled(false);
        fake.ClearCalls();
        events.clear();
        client->SetHost(literal.host);
        client->SetAddressFamily(literal.family);
        client->SetConnected(true);
        EXPECT_EQ(fake.Calls(), expected);
        // The -1 in the error stands where other tests see 101 or 102: no socket exists yet. Such
        // a case leaves `next` alone, since it uses up no number.
        if (expected.size() < 4) {
            EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(-1,10014,Bad address)"}));
            EXPECT_EQ(State(), WaitingState);
        } else {
            Notify(FD_CONNECT);
            EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
            ++next;
        }
    }
}

TEST_F(ConnectSequence, AsyncLookupGoesOnWhenTheAnswerComes) {
    fake.AddHostAddresses("db.test", {"10.0.0.7", "10.0.0.8"});
    client->SetHost("db.test");
    client->SetAsyncLookup(true);
    client->SetConnected(true);
    // Draining before the answer shows that the look-up stays pending: still no socket call, and
    // the client keeps its connecting state.
    DrainMessages();
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"inet_addr(db.test)", "WSAAsyncGetAddrInfo(db.test,2)"}));
    EXPECT_EQ(State(), ConnectingState);

    fake.ClearCalls();
    ASSERT_EQ(fake.AnswerLookups(), 1u);
    DrainMessages();
    // Two addresses race: the first on a socket of the sequence's own.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"socket(2,1,6)", "WSAAsyncSelect(101,0x403,0x10)",
                                                      "connect(101,2,10.0.0.7:80,16)"}));
    NotifySocket(S1, FD_CONNECT);
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
    EXPECT_EQ(fake.PendingLookups(), 0u);
}

TEST_F(ConnectSequence, ADeadlineLooksTheNameUpWithoutHoldingTheThread) {
    // AsyncLookup stays False: the attempt connects as the blocking look-up's
    // would, to the first address alone, on the client's own socket.
    for (const auto& [host, addresses] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"db.test", {"10.0.0.7", "10.0.0.8"}}, {"old.test", {}}}) {
        SCOPED_TRACE(host);
        if (addresses.empty()) {
            fake.AddHost(host, "10.0.0.7");  // as a test of the blocking look-up adds it
        } else {
            fake.AddHostAddresses(host, addresses);
        }
        client->SetConnected(false);
        fake.ClearCalls();
        events.clear();
        client->SetHost(host);
        client->SetConnectTimeout(500);
        client->SetConnected(true);
        EXPECT_EQ(fake.Calls(),
                  (std::vector<std::string>{"inet_addr(" + host + ")", "WSAAsyncGetAddrInfo(" + host + ",2)"}));
        ASSERT_EQ(fake.AnswerLookups(), 1u);
        DrainMessages();
        EXPECT_EQ(fake.RegisteredMessage(fake.SocketTo("10.0.0.7")), CM_SOCKETMESSAGE) << "the client's own socket";
        Notify(FD_CONNECT);
        EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
        EXPECT_EQ(fake.SocketTo("10.0.0.8"), INVALID_SOCKET) << "only the first address is tried";
    }
}

// The events are the same as for a literal that cannot be used, 10014 included, so a handler
// cannot tell the two apart. The resolver's own text is found only in LastLookupError.
TEST_F(ConnectSequence, FailedLookupKeepsTheOldReportAndTellsTheReason) {
    fake.FailLookup("gone.test", WSAHOST_NOT_FOUND, "Domain name not found");
    client->SetHost("gone.test");
    client->SetAsyncLookup(true);
    client->SetConnected(true);
    EXPECT_TRUE(events.empty()) << "nothing is reported before the answer";
    fake.AnswerLookups();
    DrainMessages();
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(-1,10014,Bad address)"}));
    EXPECT_EQ(client->LastLookupError(), "Domain name not found");
    EXPECT_EQ(State(), WaitingState);
}

TEST_F(ConnectSequence, EveryRouteCancelsALookupAndNothingArrivesAfterwards) {
    const std::pair<const char*, std::function<void()>> routes[] = {
        {"Connected False",
         [this] {
             client->SetConnected(false);
         }},
        {"Host changed",
         [this] {
             client->SetAllowChangeHostAndPortOnConnection(true);
             client->SetHost("other.test");
             client->SetConnected(false);  // and the new host's look-up too
         }},
        {"freed",
         [this] {
             client.reset();
         }},
    };
    // Request numbers run on through the whole test. The first route cancels 1, the second cancels
    // 2 and then 3 for other.test, and the third cancels 4.
    LookupRequest lastRequest = 0;
    for (const auto& [route, cancel] : routes) {
        SCOPED_TRACE(route);
        if (!client) {
            client = MakeComponent<ProbeClient>();
        }
        client->SetHost("db.test");
        client->SetAsyncLookup(true);
        fake.AddHostAddresses("db.test", {"10.0.0.7"});
        client->SetConnected(true);
        const LookupRequest request = ++lastRequest;
        fake.ClearCalls();

        cancel();
        if (std::string(route) == "Host changed") {
            ++lastRequest;  // the new host's own look-up, cancelled as well
        }
        // The cancellation has to be the very first call, ahead of anything else the route does,
        // such as the look-up of the new host.
        EXPECT_EQ(fake.Calls().front(), "WSACancelAsyncRequest(" + std::to_string(request) + ")");
        EXPECT_EQ(fake.PendingLookups(), 0u);
        // Counted after the cancel, because a route may raise events of its own; only later ones
        // would come from the dead look-up.
        const std::size_t eventsSoFar = events.size();
        EXPECT_EQ(fake.AnswerLookups(), 0u);
        DrainMessages();
        EXPECT_EQ(events.size(), eventsSoFar) << "nothing of a cancelled look-up arrives";
        events.clear();
    }
    client = MakeComponent<ProbeClient>();  // the fixture checks its own client at the end
}

TEST_F(ConnectSequence, HappyEyeballsStartsIPv6FirstAndTheFirstToConnectWins) {
    fake.AddHostAddresses("dual.test", {"10.0.0.7", "10.0.0.8", "2001:db8::7"});
    client->SetHost("dual.test");
    client->SetAddressFamily(afAny);
    client->SetConnected(true);
    EXPECT_EQ(fake.Calls(),
              (std::vector<std::string>{"inet_addr(dual.test)", "GetAddrInfo(dual.test,0)", "WSASocket(23,1,6)",
                                        "WSAAsyncSelect(101,0x403,0x10)", "connect(101,23,[2001:db8::7]:80,28)"}));
    fake.ClearCalls();
    Fire(Connector::AttemptDelayTimerId);  // 250 ms on: the next address joins the race
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"socket(2,1,6)", "WSAAsyncSelect(102,0x403,0x10)",
                                                      "connect(102,2,10.0.0.7:80,16)"}));
    fake.ClearCalls();
    NotifySocket(S2, FD_CONNECT);
    // The order matters: the loser is silenced with an empty event mask, then closed with a zero
    // linger, which drops the connection at once. Only then does the winner move from message
    // 0x403 to 0x401, the one a single-address attempt uses from the start.
    EXPECT_EQ(fake.Calls(),
              (std::vector<std::string>{"WSAAsyncSelect(101,0x403,0x0)", "setsockopt(101,SOL_SOCKET,SO_LINGER,1:0,4)",
                                        "closesocket(101)", "WSAAsyncSelect(102,0x401,0x31)"}));
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
    EXPECT_EQ(client->SocketHandle(), S2);
    EXPECT_EQ(State(), EstablishedState) << "the delay timer is gone with the race";
    // The loser's notification, still queued, belongs to nobody.
    NotifySocket(S1, FD_CONNECT);
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
}

TEST_F(ConnectSequence, AFailureStartsTheNextAddressAtOnceAndTheLastErrorIsReported) {
    fake.AddHostAddresses("dual.test", {"10.0.0.7", "::1"});
    client->SetHost("dual.test");
    client->SetAddressFamily(afAny);
    client->SetConnected(true);
    NotifySocket(S1, FD_CONNECT, WSAECONNREFUSED);
    EXPECT_EQ(fake.SocketTo("10.0.0.7"), S2) << "the IPv4 address goes without waiting for the delay";
    EXPECT_FALSE(fake.IsOpen(S1));
    // A failed address stays silent while another is left to try.
    EXPECT_TRUE(events.empty());
    NotifySocket(S2, FD_CONNECT, WSAENETUNREACH);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(102,10051,Network is unreachable)"}));
    EXPECT_EQ(State(), WaitingState);
    EXPECT_EQ(fake.SocketTo("::1"), S1);
}

TEST_F(ConnectSequence, DeadlineEndsTheAttemptWith10060) {
    client->SetConnectTimeout(500);
    client->SetConnected(true);
    EXPECT_EQ(handles.ExtraTimers(), 1) << "the deadline runs";
    Fire(Connector::DeadlineTimerId);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(101,10060,Connection timed out)"}));
    EXPECT_EQ(State(), WaitingState);

    // An attempt that connects in time stops its deadline; a tick already
    // queued then changes nothing.
    events.clear();
    // The timeout of 500 is still set, so this second attempt runs under a deadline too.
    client->SetConnected(true);
    Notify(FD_CONNECT);
    EXPECT_EQ(State(), EstablishedState);
    Fire(Connector::DeadlineTimerId);
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
}

// The error carries -1 because time ran out before there was a socket. The look-up must be
// withdrawn as well, or its answer could arrive for an attempt already reported as failed.
TEST_F(ConnectSequence, DeadlineCoversTheLookup) {
    fake.AddHostAddresses("slow.test", {"10.0.0.7"});
    client->SetHost("slow.test");
    client->SetAsyncLookup(true);
    client->SetConnectTimeout(500);
    client->SetConnected(true);
    Fire(Connector::DeadlineTimerId);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(-1,10060,Connection timed out)"}));
    EXPECT_EQ(fake.PendingLookups(), 0u);
}

}  // namespace
}  // namespace kestrune::testing
