// SPDX-License-Identifier: MIT
// The client's state table, row by row: a starting state, one stimulus, the
// socket calls made, the events raised in order (what follows a failure, the
// retry or the give-up, included), and the state after.

#include <algorithm>
#include <functional>
#include <iterator>

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// Drives the client through a table of single transitions, each one a test of its own. Check
// writes a row's settings and event handlers, brings the client into the starting state, runs the
// stimulus and compares the socket calls, the events and the final state with the row. The fake
// socket API and the fixture's event list are the shared records that stimuli add to and Check
// reads. The table runs twice: once as it stands, and once with asynchronous look-up switched on,
// without the rows that expect a name look-up.
struct Row {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, or GoogleTest refuses it.
    const char* name;
    ClientState from;
    bool autoReconnect;
    // StateTable is declared only after Row, so a stimulus receives the base fixture; the helpers
    // below cast it down again.
    std::function<void(ClientTest&)> stimulus;
    // Only the calls the stimulus causes, in order; those made while entering `from` do not belong
    // here.
    std::vector<std::string> calls;
    std::vector<std::string> events;
    Observed to;
    // Settings written before the client enters `from`.
    std::function<void(ProbeClient&)> setup = nullptr;
    // A TLS handshake's bytes vary from run to run: such rows check no calls.
    bool callsChecked = true;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in Row's namespace. Without it a failure would show the row as raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// The using-declarations make Notify and Tick public here, because the stimuli are lambdas outside
// the class and could not call them as protected members.
class StateTable : public ClientTest, public ::testing::WithParamInterface<Row> {
public:
    // Gives the rows' stimuli access to the fixture.
    ProbeClient& Client() { return *client; }
    FakeSocketApi& Fake() { return fake; }
    using ClientTest::Notify;
    using ClientTest::Tick;

protected:
    // From the row's state, its stimulus makes its calls and events and leads to its state.
    void Check(const Row& row);
};

// The cast is unchecked. It holds because stimuli are run only by Check, which passes a StateTable
// or a fixture derived from it; running a row from another ClientTest fixture would be undefined
// behaviour.
void WriteConnected(ClientTest& test, bool value) {
    static_cast<StateTable&>(test).Client().SetConnected(value);
}
// Takes no socket number. Rows about a message for one particular socket, such as a closed one,
// call the fake's own Notify with that number instead.
void NotifyClient(ClientTest& test, long event, int error = 0) {
    static_cast<StateTable&>(test).Notify(event, error);
}
FakeSocketApi& FakeOf(ClientTest& test) {
    return static_cast<StateTable&>(test).Fake();
}

constexpr SOCKET S1 = FakeSocketApi::FirstSocket;
// Sockets are numbered upwards from 101, so S2 (102) is the second one opened in a test. A row
// entered in Retrying already works on S2, because the first attempt used up S1.
constexpr SOCKET S2 = S1 + 1;

// Holds socket 101, so it fits only a refusal of the first attempt; rows refused on a later socket
// spell the event out. It must be defined above `rows`, which copies it during initialization.
const std::string Refused = "OnError(101,10061,Connection refused)";

void StateTable::Check(const Row& row) {
    // Written before the row's setup and before Enter, so that it is in force on the way into the
    // starting state as well.
    client->SetAutoReconnect(row.autoReconnect);
    // Records the number of the coming attempt and the wait before it. After a first failed
    // attempt that is OnReconnecting(2,20000); after the loss of an established connection it
    // starts at 1, with a delay of 0 unless ReconnectDelay is set.
    client->OnReconnecting = [this](TObject* sender, int attempt, int delayMs) {
        Record(sender, "OnReconnecting(" + std::to_string(attempt) + "," + std::to_string(delayMs) + ")");
    };
    // Recorded in the same list as the other events, so a row can require the give-up to come
    // after OnError.
    client->OnReconnectGiveUp = [this](TObject* sender) {
        Record(sender, "OnReconnectGiveUp");
    };
    client->OnTLSError = [this](TObject* sender, const std::string& reason) {
        Record(sender, "OnTLSError(" + reason + ")");
    };
    // Runs before Enter because the settings shape the way in: TLS has to be on to reach
    // Handshaking, and the attempt limit decides when GivenUp is reached. An empty std::function
    // would throw when called, hence the test.
    if (row.setup) {
        row.setup(*client);
    }
    // The expected lists cover the stimulus alone, so after this step neither the calls nor the
    // events may still hold anything from the way in.
    Enter(row.from);

    row.stimulus(*this);

    if (row.callsChecked) {
        EXPECT_EQ(fake.Calls(), row.calls);
    }
    // Compares order and number, so repeats count: an orderly close by the peer expects
    // OnDisconnected twice, a reset only once.
    EXPECT_EQ(events, row.events);
    EXPECT_EQ(State(), row.to);
}

TEST_P(StateTable, Row) {
    Check(GetParam());
}

// Two rules run through the table. An attempt that fails with an error waits for a retry whatever
// autoReconnect says, unless the attempt limit is reached. A lost connection is opened again only
// with autoReconnect, and otherwise ends in Idle; an FD_CLOSE without an error counts as a loss
// even while connecting.
const Row rows[] = {
    {"IdleConnect",
     ClientState::Idle,
     false,
     [](ClientTest& t) { WriteConnected(t, true); },
     OpenCalls(S1),
     {},
     ConnectingState},
    {"IdleConnectSocketFails",
     ClientState::Idle,
     false,
     [](ClientTest& t) {
         // Must be set before the write, which makes the socket calls itself. No socket comes into
         // being, so the error carries -1 and there is nothing to close.
         FakeOf(t).FailNext("socket", WSAEMFILE);
         WriteConnected(t, true);
     },
     {"inet_addr(127.0.0.1)", "socket(2,1,6)"},
     {"OnDisconnected", "OnError(-1,10024,Too many open files)", "OnReconnecting(2,20000)"},
     WaitingState},
    {"IdleConnectRegistrationFails",
     ClientState::Idle,
     false,
     [](ClientTest& t) {
         // Fails once socket 101 exists: connect is not reached, but the socket must still be
         // closed, and the error carries its number.
         FakeOf(t).FailNext("WSAAsyncSelect", WSAEINVAL);
         WriteConnected(t, true);
     },
     Concat({"inet_addr(127.0.0.1)", "socket(2,1,6)", "WSAAsyncSelect(101,0x401,0x31)"}, CloseCalls(S1)),
     {"OnDisconnected", "OnError(101,10022,Invalid argument)", "OnReconnecting(2,20000)"},
     WaitingState},
    {"IdleConnectFailsAtOnce",
     ClientState::Idle,
     false,
     [](ClientTest& t) {
         // connect is the last of the opening calls, so all of them appear, followed by the close.
         // The failure is reported without waiting for a notification.
         FakeOf(t).FailNext("connect", WSAENETUNREACH);
         WriteConnected(t, true);
     },
     Concat(OpenCalls(S1), CloseCalls(S1)),
     {"OnDisconnected", "OnError(101,10051,Network is unreachable)", "OnReconnecting(2,20000)"},
     WaitingState},
    {"IdleConnectAnsweredAtOnce",
     ClientState::Idle,
     false,
     [](ClientTest& t) {
         // Even when connect succeeds at once the client stays in Connecting and raises nothing;
         // it is FD_CONNECT that establishes the connection.
         FakeOf(t).ScriptNext("connect", {0, 0});
         WriteConnected(t, true);
     },
     OpenCalls(S1),
     {},
     ConnectingState},
    {"ConnectingConnected",
     ClientState::Connecting,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CONNECT); },
     {},
     {"OnConnected"},
     EstablishedState},
    {"RetryingConnectedStopsTimer",
     ClientState::Retrying,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CONNECT); },
     {},
     {"OnConnected"},
     EstablishedState},
    {"ConnectingRefused",
     ClientState::Connecting,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CONNECT, WSAECONNREFUSED); },
     CloseCalls(S1),
     {"OnDisconnected", Refused, "OnReconnecting(2,20000)"},
     WaitingState},
    {"ConnectingRefusedWithAutoReconnect",
     ClientState::Connecting,
     true,
     [](ClientTest& t) { NotifyClient(t, FD_CONNECT, WSAECONNREFUSED); },
     CloseCalls(S1),
     {"OnDisconnected", Refused, "OnReconnecting(2,20000)"},
     WaitingState},
    {"ConnectingDisconnect",
     ClientState::Connecting,
     false,
     [](ClientTest& t) { WriteConnected(t, false); },
     CloseCalls(S1),
     {"OnDisconnected"},
     IdleState},
    {"RetryingDisconnectStopsTimer",
     ClientState::Retrying,
     false,
     [](ClientTest& t) { WriteConnected(t, false); },
     CloseCalls(S2),
     {"OnDisconnected"},
     IdleState},
    {"EstablishedDisconnect",
     ClientState::Established,
     false,
     [](ClientTest& t) { WriteConnected(t, false); },
     CloseCalls(S1),
     {"OnDisconnected"},
     IdleState},
    {"EstablishedPeerClosed",
     ClientState::Established,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CLOSE); },
     CloseCalls(S1),
     {"OnDisconnected", "OnDisconnected", "OnConnectionLost"},
     IdleState},
    {"EstablishedPeerClosedWithAutoReconnect",
     ClientState::Established,
     true,
     [](ClientTest& t) { NotifyClient(t, FD_CLOSE); },
     Concat(CloseCalls(S1), OpenCalls(S2)),
     {"OnDisconnected", "OnDisconnected", "OnConnectionLost", "OnReconnecting(1,0)"},
     ConnectingState},
    {"EstablishedReceiveOfNothing",
     ClientState::Established,
     false,
     [](ClientTest& t) {
         // One read asks for the byte count twice, and each query uses up one scripted answer.
         // Both say 3, which is the size then passed to recv.
         FakeOf(t).ScriptNext("ioctlsocket", {3, 0});
         FakeOf(t).ScriptNext("ioctlsocket", {3, 0});
         // A recv of 0 is the peer's orderly end, although 3 bytes were announced, so the events
         // are the same as for FD_CLOSE.
         FakeOf(t).ScriptNext("recv", {0, 0});
         NotifyClient(t, FD_READ);
     },
     Concat({"ioctlsocket(101,FIONREAD)", "ioctlsocket(101,FIONREAD)", "recv(101,3)"}, CloseCalls(S1)),
     {"OnDisconnected", "OnDisconnected", "OnConnectionLost"},
     IdleState},
    {"ConnectingPeerClosed",
     ClientState::Connecting,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CLOSE); },
     CloseCalls(S1),
     {"OnDisconnected", "OnDisconnected", "OnConnectionLost"},
     IdleState},
    {"EstablishedReset",
     ClientState::Established,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CLOSE, WSAECONNRESET); },
     CloseCalls(S1),
     {"OnDisconnected", "OnConnectionLost", "OnError(101,10054,Connection reset by peer)"},
     IdleState},
    {"EstablishedResetWithAutoReconnect",
     ClientState::Established,
     true,
     [](ClientTest& t) { NotifyClient(t, FD_CLOSE, WSAECONNRESET); },
     Concat(CloseCalls(S1), OpenCalls(S2)),
     {"OnDisconnected", "OnConnectionLost", "OnError(101,10054,Connection reset by peer)", "OnReconnecting(1,0)"},
     ConnectingState},
    {"EstablishedSendFails",
     ClientState::Established,
     false,
     [](ClientTest& t) {
         FakeOf(t).FailNext("send", WSAECONNABORTED);
         // A row has no field for a return value, so the stimulus checks it here itself.
         EXPECT_EQ(static_cast<StateTable&>(t).Client().SendBuf("abc", 3), -1);
     },
     Concat({"send(101,3)"}, CloseCalls(S1)),
     {"OnDisconnected", "OnConnectionLost", "OnError(101,10053,Software caused connection abort)"},
     IdleState},
    {"ConnectingSendFails",
     ClientState::Connecting,
     false,
     [](ClientTest& t) {
         // The same failed send as in the row above, but before the connection is established: it
         // counts as a failed attempt, with a retry announced and no OnConnectionLost.
         FakeOf(t).FailNext("send", WSAENOTCONN);
         EXPECT_EQ(static_cast<StateTable&>(t).Client().SendBuf("abc", 3), -1);
     },
     Concat({"send(101,3)"}, CloseCalls(S1)),
     {"OnDisconnected", "OnError(101,10057,Socket is not connected)", "OnReconnecting(2,20000)"},
     WaitingState},
    {"EstablishedCountFails",
     ClientState::Established,
     false,
     [](ClientTest& t) {
         // Only the first query fails, and that is enough: neither a second query nor a recv may
         // follow.
         FakeOf(t).FailNext("ioctlsocket", 10050);
         NotifyClient(t, FD_READ);
     },
     Concat({"ioctlsocket(101,FIONREAD)"}, CloseCalls(S1)),
     {"OnDisconnected", "OnConnectionLost", "OnError(101,10050,Network is down)"},
     IdleState},
    {"EstablishedReceiveFailsWithAutoReconnect",
     ClientState::Established,
     true,
     [](ClientTest& t) {
         // The three bytes let both count queries succeed, so that recv is reached and the failure
         // falls there.
         FakeOf(t).Deliver(S1, "abc");
         FakeOf(t).FailNext("recv", WSAECONNRESET);
         NotifyClient(t, FD_READ);
     },
     Concat(Concat({"ioctlsocket(101,FIONREAD)", "ioctlsocket(101,FIONREAD)", "recv(101,3)"}, CloseCalls(S1)),
            OpenCalls(S2)),
     {"OnDisconnected", "OnConnectionLost", "OnError(101,10054,Connection reset by peer)", "OnReconnecting(1,0)"},
     ConnectingState},
    {"WaitingTick",
     ClientState::WaitingToRetry,
     false,
     [](ClientTest& t) { static_cast<StateTable&>(t).Tick(); },
     OpenCalls(S2),
     {},
     RetryingState},
    {"WaitingConnect",
     ClientState::WaitingToRetry,
     false,
     [](ClientTest& t) { WriteConnected(t, true); },
     OpenCalls(S2),
     {},
     RetryingState},
    {"WaitingDisconnectKeepsRetrying",
     ClientState::WaitingToRetry,
     false,
     [](ClientTest& t) { WriteConnected(t, false); },
     {},
     {},
     WaitingState},
    {"RetryingTickChangesNothing",
     ClientState::Retrying,
     false,
     [](ClientTest& t) { static_cast<StateTable&>(t).Tick(); },
     {},
     {},
     RetryingState},
    {"RetryingRefusedAgain",
     ClientState::Retrying,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CONNECT, WSAECONNREFUSED); },
     CloseCalls(S2),
     {"OnDisconnected", "OnError(102,10061,Connection refused)", "OnReconnecting(3,20000)"},
     WaitingState},
    {"ConnectingConnectAgain",
     ClientState::Connecting,
     false,
     [](ClientTest& t) { WriteConnected(t, true); },
     {},
     {},
     ConnectingState},
    {"EstablishedConnectAgain",
     ClientState::Established,
     false,
     [](ClientTest& t) { WriteConnected(t, true); },
     {},
     {},
     EstablishedState},
    {"EstablishedTickChangesNothing",
     ClientState::Established,
     false,
     [](ClientTest& t) { static_cast<StateTable&>(t).Tick(); },
     {},
     {},
     EstablishedState},
    {"EstablishedAllowedHostChange",
     ClientState::Established,
     false,
     [](ClientTest& t) {
         auto& client = static_cast<StateTable&>(t).Client();
         client.SetAllowChangeHostAndPortOnConnection(true);
         // The write alone closes socket 101 and opens 102 to the new address. The client ends
         // this connection itself, so OnConnectionLost is not raised.
         client.SetHost("127.0.0.2");
     },
     Concat(CloseCalls(S1), OpenCalls(S2, "127.0.0.2")),
     {"OnDisconnected"},
     ConnectingState},
    {"ConnectingAllowedPortChange",
     ClientState::Connecting,
     false,
     [](ClientTest& t) {
         auto& client = static_cast<StateTable&>(t).Client();
         client.SetAllowChangeHostAndPortOnConnection(true);
         // A change during an attempt gives that attempt up and starts another on socket 102,
         // without counting a failure or announcing a retry.
         client.SetPort(8080);
     },
     Concat(CloseCalls(S1), OpenCalls(S2, "127.0.0.1", 8080)),
     {"OnDisconnected"},
     ConnectingState},
    // Notifications still queued for a socket that has been closed belong to
    // no connection of the client's any more, and are dropped.
    {"QueuedCloseAfterDisconnectIsDropped",
     ClientState::Established,
     false,
     [](ClientTest& t) {
         // Posted while socket 101 is still open, so that the message is waiting in the queue when
         // the next line closes it.
         FakeOf(t).Notify(S1, FD_CLOSE);
         WriteConnected(t, false);
         // Delivers the old message. Without this the row would pass without the client ever
         // having seen it. If it were acted on, OnConnectionLost would join the one OnDisconnected
         // of the write.
         DrainMessages();
     },
     CloseCalls(S1),
     {"OnDisconnected"},
     IdleState},
    {"QueuedCloseAfterDisconnectWithAutoReconnectIsDropped",
     ClientState::Established,
     true,
     [](ClientTest& t) {
         // With autoReconnect a close taken for a loss would also open socket 102, which the
         // expected calls rule out.
         FakeOf(t).Notify(S1, FD_CLOSE);
         WriteConnected(t, false);
         DrainMessages();
     },
     CloseCalls(S1),
     {"OnDisconnected"},
     IdleState},
    {"QueuedReadAfterDisconnectIsDropped",
     ClientState::Established,
     false,
     [](ClientTest& t) {
         // A read that was acted on would show up as ioctlsocket calls after the close.
         FakeOf(t).Notify(S1, FD_READ);
         WriteConnected(t, false);
         DrainMessages();
     },
     CloseCalls(S1),
     {"OnDisconnected"},
     IdleState},
    {"QueuedConnectAfterDisconnectIsDropped",
     ClientState::Connecting,
     false,
     [](ClientTest& t) {
         // Acting on this message would raise OnConnected for a connection the application has
         // already ended.
         FakeOf(t).Notify(S1, FD_CONNECT);
         WriteConnected(t, false);
         DrainMessages();
     },
     CloseCalls(S1),
     {"OnDisconnected"},
     IdleState},
    {"QueuedErrorAfterDisconnectIsDropped",
     ClientState::Established,
     false,
     [](ClientTest& t) {
         FakeOf(t).Notify(S1, FD_CLOSE, WSAECONNRESET);
         WriteConnected(t, false);
         DrainMessages();
     },
     CloseCalls(S1),
     {"OnDisconnected"},
     IdleState},
    // The same, with a new attempt under way on another socket: the old
    // socket's notifications must neither complete nor end it.
    {"QueuedConnectOfOldSocketLeavesNewAttemptConnecting",
     ClientState::Connecting,
     false,
     [](ClientTest& t) {
         FakeOf(t).Notify(S1, FD_CONNECT);
         WriteConnected(t, false);
         // Socket 102 is opened before the queue is drained, so the client has a live attempt that
         // the message for 101 could be mistaken for. The final state must be Connecting, not
         // Established.
         WriteConnected(t, true);
         DrainMessages();
     },
     Concat(CloseCalls(S1), OpenCalls(S2)),
     {"OnDisconnected"},
     ConnectingState},
    {"QueuedCloseOfOldSocketLeavesNewAttemptConnecting",
     ClientState::Established,
     false,
     [](ClientTest& t) {
         // Taken for socket 102, this close would end the new attempt and raise OnConnectionLost.
         FakeOf(t).Notify(S1, FD_CLOSE);
         WriteConnected(t, false);
         WriteConnected(t, true);
         DrainMessages();
     },
     Concat(CloseCalls(S1), OpenCalls(S2)),
     {"OnDisconnected"},
     ConnectingState},
    {"QueuedResetOfOldSocketLeavesNewAttemptConnecting",
     ClientState::Established,
     true,
     [](ClientTest& t) {
         FakeOf(t).Notify(S1, FD_CLOSE, WSAECONNRESET);
         WriteConnected(t, false);
         WriteConnected(t, true);
         DrainMessages();
     },
     Concat(CloseCalls(S1), OpenCalls(S2)),
     {"OnDisconnected"},
     ConnectingState},
    {"QueuedReadOfOldSocketLeavesNewConnectionAlone",
     ClientState::Established,
     false,
     [](ClientTest& t) {
         FakeOf(t).Notify(S1, FD_READ);
         WriteConnected(t, false);
         WriteConnected(t, true);
         // Establishes the connection on socket 102. The old FD_READ for 101 must cause no
         // ioctlsocket or recv call on the new connection.
         NotifyClient(t, FD_CONNECT);
     },
     Concat(CloseCalls(S1), OpenCalls(S2)),
     {"OnDisconnected", "OnConnected"},
     EstablishedState},
    {"UnresolvableHost",
     ClientState::Idle,
     false,
     [](ClientTest& t) {
         // The host is first tried as a dotted address and then looked up by name. The failure
         // comes before any socket is made, hence -1 in the error, yet it counts as a failed
         // attempt and is retried.
         static_cast<StateTable&>(t).Client().SetHost("nowhere.invalid");
         WriteConnected(t, true);
     },
     {"inet_addr(nowhere.invalid)", "gethostbyname(nowhere.invalid)"},
     {"OnDisconnected", "OnError(-1,10014,Bad address)", "OnReconnecting(2,20000)"},
     WaitingState},
    {"ResolvedHost",
     ClientState::Idle,
     false,
     [](ClientTest& t) {
         // Gives the fake an answer for the name. The address it returns appears in the connect
         // call, and the calls after the look-up are those for a dotted host.
         FakeOf(t).AddHost("peer.example", "10.1.2.3");
         static_cast<StateTable&>(t).Client().SetHost("peer.example");
         WriteConnected(t, true);
     },
     {"inet_addr(peer.example)", "gethostbyname(peer.example)", "socket(2,1,6)", "WSAAsyncSelect(101,0x401,0x31)",
      "connect(101,2,10.1.2.3:80,16)"},
     {},
     ConnectingState},
    // The give-up: after MaxReconnectAttempts failures in a row the client is
    // idle, and OnReconnectGiveUp is the failure's last event.
    {"ConnectingRefusedGivesUp",
     ClientState::Connecting,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CONNECT, WSAECONNREFUSED); },
     CloseCalls(S1),
     {"OnDisconnected", Refused, "OnReconnectGiveUp"},
     GivenUpState,
     [](ProbeClient& client) {
         // With a limit of 1 the first refusal is already the last one allowed, so
         // OnReconnectGiveUp takes the place of OnReconnecting(2,20000).
         client.SetMaxReconnectAttempts(1);
     }},
    {"RetryingRefusedGivesUpAtTheLimit",
     ClientState::Retrying,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CONNECT, WSAECONNREFUSED); },
     CloseCalls(S2),
     {"OnDisconnected", "OnError(102,10061,Connection refused)", "OnReconnectGiveUp"},
     GivenUpState,
     [](ProbeClient& client) {
         // The refusal of socket 101 on the way into Retrying is the first failure and that of 102
         // the second, which reaches the limit.
         client.SetMaxReconnectAttempts(2);
     }},
    {"RetryingRefusedBelowTheLimit",
     ClientState::Retrying,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CONNECT, WSAECONNREFUSED); },
     CloseCalls(S2),
     {"OnDisconnected", "OnError(102,10061,Connection refused)", "OnReconnecting(3,20000)"},
     WaitingState,
     [](ProbeClient& client) {
         // One above the failures so far: after the second refusal a third attempt is still
         // allowed and announced.
         client.SetMaxReconnectAttempts(3);
     }},
    // A client that gave up connects again as an idle one does, counting its
    // failures afresh; writing False changes nothing.
    {"GivenUpConnect",
     ClientState::GivenUp,
     false,
     [](ClientTest& t) { WriteConnected(t, true); },
     OpenCalls(S2),
     {},
     ConnectingState},
    {"GivenUpConnectRefusedCountsAfresh",
     ClientState::GivenUp,
     false,
     [](ClientTest& t) {
         // With a limit of 2, reaching GivenUp took sockets 101 and 102, so this attempt is on
         // 103.
         WriteConnected(t, true);
         NotifyClient(t, FD_CONNECT, WSAECONNREFUSED);
     },
     Concat(OpenCalls(S2 + 1), CloseCalls(S2 + 1)),
     {"OnDisconnected", "OnError(103,10061,Connection refused)", "OnReconnecting(2,20000)"},
     WaitingState,
     [](ProbeClient& client) {
         // With a limit of 1 this refusal would give up again and prove nothing. With 2, a count
         // carried over would give up as well, while a fresh one announces attempt 2.
         client.SetMaxReconnectAttempts(2);
     }},
    {"GivenUpStaleTick",
     ClientState::GivenUp,
     false,
     [](ClientTest& t) { static_cast<StateTable&>(t).Tick(); },
     {},
     {},
     GivenUpState},
    {"GivenUpDisconnect",
     ClientState::GivenUp,
     false,
     [](ClientTest& t) { WriteConnected(t, false); },
     {},
     {},
     GivenUpState},
    // A loss with ReconnectDelay waits on the retry timer.
    {"EstablishedPeerClosedWithReconnectDelay",
     ClientState::Established,
     true,
     [](ClientTest& t) { NotifyClient(t, FD_CLOSE); },
     CloseCalls(S1),
     {"OnDisconnected", "OnDisconnected", "OnConnectionLost", "OnReconnecting(1,500)"},
     WaitingState,
     [](ProbeClient& client) {
         // Without a delay, a loss opens socket 102 within the stimulus. With 500 ms the row
         // expects only the close, and the client waits for the timer.
         client.SetReconnectDelay(500);
     }},
    // With TLS, the connection is established once its handshake completes.
    {"ConnectingConnectedWithTls",
     ClientState::Connecting,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CONNECT); },
     {},
     {},
     Observed{ConnectionState::Handshaking, false},
     [](ProbeClient& client) { client.SetTLS(true); },
     false},
    {"HandshakingPeerClosed",
     ClientState::Handshaking,
     false,
     [](ClientTest& t) { NotifyClient(t, FD_CLOSE); },
     {},
     {"OnTLSError(the TLS handshake did not complete)", "OnDisconnected",
      "OnError(101,10053,Software caused connection abort)", "OnReconnecting(2,20000)"},
     WaitingState,
     [](ProbeClient& client) { client.SetTLS(true); },
     false},
    {"HandshakingDisconnect",
     ClientState::Handshaking,
     false,
     [](ClientTest& t) { WriteConnected(t, false); },
     CloseCalls(S1),
     {"OnDisconnected"},
     IdleState,
     [](ProbeClient& client) {
         // callsChecked keeps its default here, unlike in the two TLS rows above, so the calls are
         // compared: ending the handshake must only close the socket.
         client.SetTLS(true);
     }},
};

// The generator turns a row's name into the test's, as in Client/StateTable.Row/IdleConnect, so
// that a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Client, StateTable, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// With look-ups off the thread, a dotted host goes exactly the old way: every
// row that looks no name up holds as it is.
class StateTableWithAsyncLookup : public StateTable {};

TEST_P(StateTableWithAsyncLookup, Row) {
    // Set before Check, so that the way into the starting state already runs with it.
    client->SetAsyncLookup(true);
    Check(GetParam());
}

// Selects by the expected calls, which leaves out UnresolvableHost and ResolvedHost. Rows whose
// calls go unchecked have an empty list and are kept, so a row of that kind that looked a name up
// would not be filtered out.
std::vector<Row> RowsWithoutNames() {
    std::vector<Row> kept;
    std::copy_if(std::begin(rows), std::end(rows), std::back_inserter(kept), [](const Row& row) {
        // Compares only the start of the text because the host name follows in parentheses, as in
        // gethostbyname(peer.example).
        return std::none_of(row.calls.begin(), row.calls.end(),
                            [](const std::string& call) { return call.starts_with("gethostbyname"); });
    });
    return kept;
}

INSTANTIATE_TEST_SUITE_P(Client, StateTableWithAsyncLookup, ::testing::ValuesIn(RowsWithoutNames()),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kestrune::testing
