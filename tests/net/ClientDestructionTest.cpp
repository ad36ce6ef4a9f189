// SPDX-License-Identifier: MIT
// Destroying a client: its socket is closed with a reset, its timer and window
// released, and no event is raised.

#include <functional>
#include <memory>
#include <string>

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

class ClientDestructionTest : public ClientTest {};

TEST_F(ClientDestructionTest, EstablishedClientClosesItsSocketSilently) {
    // With reconnecting on, a new attempt during destruction would show up as extra socket calls
    // after the four of the close.
    client->SetAutoReconnect(true);
    Enter(ClientState::Established);
    // Read before the reset, since the client cannot be asked for its window afterwards.
    const HWND window = client->Window();
    client.reset();
    EXPECT_EQ(fake.Calls(), CloseCalls(First));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(handles.Unchanged());
}

TEST_F(ClientDestructionTest, RetryTimerStops) {
    Enter(ClientState::WaitingToRetry);
    client.reset();
    // The refused attempt's socket was closed on the way into this state, so destruction has only
    // the timer and the window left to release.
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(handles.Unchanged());
}

TEST_F(ClientDestructionTest, FailingCloseReportsNothing) {
    // With no handler for errors, a failure could still show as an exception, either thrown out of
    // the reset or recorded by the fixture's OnException.
    client->OnError.Clear();
    Enter(ClientState::Connecting);
    fake.FailNext("closesocket", WSAENETDOWN);
    // The fake refuses the close and so still counts the socket as open, which the fixture's
    // destructor would otherwise report.
    expectSocketsClosed = false;
    EXPECT_NO_THROW(client.reset());
    EXPECT_EQ(fake.Calls(), CloseCalls(First));
    EXPECT_TRUE(events.empty());
}

TEST_F(ClientDestructionTest, OwnerTakesItsClientAlong) {
    auto owner = MakeComponent<TComponent>();
    auto& owned = MakeOwnedComponent<TSimpleTCPClient>(*owner);
    // The fixture's own client never connects in this test, so the owned one gets the first
    // socket.
    owned.SetHost("127.0.0.1");
    owned.SetConnected(true);
    fake.ClearCalls();
    owner.reset();
    EXPECT_EQ(fake.Calls(), CloseCalls(First));
}

// A client freed by a message that a waiting receive of its own handles (a
// timer tick, a click): the wait ends and returns what arrived, and nothing
// touches the freed client afterwards (the sanitizer build tells).
TEST_F(ClientDestructionTest, FreedDuringItsOwnWaitingReceiveInAHandler) {
    Enter(ClientState::Established);
    TaskPoster later;
    std::string buffer(10, '.');
    int result = -2;
    // A plain pointer is needed because the reset empties the client pointer while the call made
    // through it is still running.
    ProbeClient* const raw = client.get();
    client->OnDataAvailable = [&, raw](TObject*, int) {
        // Posting only queues the reset. It runs when the receive below, asked for 10 bytes with 4
        // there, handles messages while it waits.
        later.Post([&] { client.reset(); });
        result = raw->ReceiveBufFrom(*raw, buffer.data(), 10, true);
        events.emplace_back("wait ended");
    };
    fake.Deliver(First, "abcd");
    fake.Notify(First, FD_READ);
    DrainMessages();

    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(buffer, "abcd......");
    EXPECT_EQ(events, std::vector<std::string>{"wait ended"});
    // There is a single recv: once the client is freed, the wait does not try to read again.
    EXPECT_EQ(fake.Calls(),
              Concat({"ioctlsocket(101,FIONREAD)", "ioctlsocket(101,FIONREAD)", "recv(101,10)"}, CloseCalls(First)));
}

TEST_F(ClientDestructionTest, FreedDuringAWaitingReceiveTheApplicationStarted) {
    Enter(ClientState::Established);
    TaskPoster later;
    later.Post([&] {
        fake.Deliver(First, "cd");
        fake.Notify(First, FD_READ);
        // Posted from inside the first task, so that the reset comes after the FD_READ
        // notification and "cd" is read before the client goes.
        later.Post([&] { client.reset(); });
    });
    fake.Deliver(First, "ab");
    std::string buffer(6, '.');
    ProbeClient* const raw = client.get();
    // 2 bytes are there at the start and 2 more come during the wait. The reset then ends it at 4
    // of the 6 asked for.
    EXPECT_EQ(raw->ReceiveBufFrom(*raw, buffer.data(), 6, true), 4);
    EXPECT_EQ(buffer, "abcd..");
    EXPECT_EQ(client, nullptr);
}

// A handler may run a nested loop (a modal box, a waiting receive) in which the
// client is freed; here each handler frees it itself, which leaves the client's
// code below it in the same place. Whatever the client was doing stops there.
struct FreeingRow {
    const char* name;
    ClientState from;
    bool autoReconnect;
    // Compared with the start of each recorded line, so "OnError" also matches "OnError(10061)".
    const char* freeingEvent;
    std::function<void(FakeSocketApi&, ProbeClient&)> stimulus;
    // The events expected in all, ending with the one that frees the client; anything after it
    // would mean the client carried on.
    std::vector<std::string> events;
    // Counts from 1 and is needed where the same event is raised more than once, as in an orderly
    // close.
    int freeingOccurrence = 1;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in place of its
// raw bytes.
void PrintTo(const FreeingRow& row, std::ostream* out) {
    *out << row.name;
}

class FreedByItsHandler : public ClientDestructionTest, public ::testing::WithParamInterface<FreeingRow> {};

void DeliverAndNotify(FakeSocketApi& fake, ProbeClient&) {
    fake.Deliver(FakeSocketApi::FirstSocket, "abc");
    fake.Notify(FakeSocketApi::FirstSocket, FD_READ);
}
void PeerCloses(FakeSocketApi& fake, ProbeClient&) {
    fake.Notify(FakeSocketApi::FirstSocket, FD_CLOSE);
}
void PeerResets(FakeSocketApi& fake, ProbeClient&) {
    fake.Notify(FakeSocketApi::FirstSocket, FD_CLOSE, WSAECONNRESET);
}

TEST_P(FreedByItsHandler, Row) {
    const FreeingRow& row = GetParam();
    client->SetAutoReconnect(row.autoReconnect);
    // Done before the handlers below are installed, so events on the way into the state cannot
    // free the client early.
    Enter(row.from);
    const std::string freeing = row.freeingEvent;
    // Each handler holds its own copy of the lambda below. The shared pointer gives them one
    // common count.
    auto seen = std::make_shared<int>(0);
    const auto recordAndFree = [this, freeing, seen, &row](const std::string& line) {
        // Recorded before the reset, so the freeing event itself is part of the list.
        events.push_back(line);
        if (line.rfind(freeing, 0) == 0 && ++*seen == row.freeingOccurrence) {
            client.reset();
        }
    };
    // These replace the fixture's handlers, which compare the sender with the client pointer and
    // would not free anything.
    client->OnConnected = [recordAndFree](TObject*) {
        recordAndFree("OnConnected");
    };
    client->OnDisconnected = [recordAndFree](TObject*) {
        recordAndFree("OnDisconnected");
    };
    client->OnConnectionLost = [recordAndFree](TObject*) {
        recordAndFree("OnConnectionLost");
    };
    client->OnError = [recordAndFree](TObject*, int, int code, const std::string&) {
        recordAndFree("OnError(" + std::to_string(code) + ")");
    };
    // The two reading handlers are set only in the row that frees from them, so neither adds a
    // line to another row.
    if (freeing == "OnRead") {
        client->OnRead = [recordAndFree](TObject*, TStream*) {
            recordAndFree("OnRead");
        };
    }
    if (freeing == "OnDataAvailable") {
        client->OnDataAvailable = [recordAndFree](TObject*, int) {
            recordAndFree("OnDataAvailable");
        };
    }

    row.stimulus(fake, *client);
    DrainMessages();

    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(events, row.events);
}

// When the peer closes in order, OnDisconnected comes twice before OnConnectionLost; after a reset
// it comes once. Each expected list is that sequence cut off at the freeing event, so freeing at
// the second OnDisconnected leaves two lines and no OnConnectionLost.
const FreeingRow freeingRows[] = {
    {"PeerCloseFirstDisconnected", ClientState::Established, true, "OnDisconnected", PeerCloses, {"OnDisconnected"}},
    {"PeerCloseSecondDisconnected",
     ClientState::Established,
     true,
     "OnDisconnected",
     PeerCloses,
     {"OnDisconnected", "OnDisconnected"},
     2},
    {"PeerCloseConnectionLost",
     ClientState::Established,
     true,
     "OnConnectionLost",
     PeerCloses,
     {"OnDisconnected", "OnDisconnected", "OnConnectionLost"}},
    {"ResetDisconnected", ClientState::Established, true, "OnDisconnected", PeerResets, {"OnDisconnected"}},
    {"ResetConnectionLost",
     ClientState::Established,
     true,
     "OnConnectionLost",
     PeerResets,
     {"OnDisconnected", "OnConnectionLost"}},
    {"RefusedDisconnected",
     ClientState::Connecting,
     false,
     "OnDisconnected",
     [](FakeSocketApi& fake, ProbeClient&) { fake.Notify(FakeSocketApi::FirstSocket, FD_CONNECT, WSAECONNREFUSED); },
     {"OnDisconnected"}},
    {"RefusedError",
     ClientState::Connecting,
     false,
     "OnError",
     [](FakeSocketApi& fake, ProbeClient&) { fake.Notify(FakeSocketApi::FirstSocket, FD_CONNECT, WSAECONNREFUSED); },
     {"OnDisconnected", "OnError(10061)"}},
    {"HostChangeDisconnected",
     ClientState::Established,
     false,
     "OnDisconnected",
     [](FakeSocketApi&, ProbeClient& client) {
         client.SetAllowChangeHostAndPortOnConnection(true);
         // Calls the client directly instead of queueing a notification, so here the handler can
         // free the client beneath its own setter.
         client.SetHost("127.0.0.2");
     },
     {"OnDisconnected"}},
    {"ReadOnRead", ClientState::Established, false, "OnRead", DeliverAndNotify, {"OnRead"}},
    {"ReadOnDataAvailable", ClientState::Established, false, "OnDataAvailable", DeliverAndNotify, {"OnDataAvailable"}},
};

// The names become part of the test names, so they must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Client, FreedByItsHandler, ::testing::ValuesIn(freeingRows),
                         [](const ::testing::TestParamInfo<FreeingRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kestrune::testing
