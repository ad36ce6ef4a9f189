// SPDX-License-Identifier: MIT
// Sends that never need polling, on the scripted socket layer: the write
// notification asked for only while the client waits, the queue's order and
// limit, and what a failure while draining does.

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// Follows the bytes a socket does not take at once. Without a queue limit set, the caller gets a
// short count and later one OnSendBufferFree; with a limit, the client keeps the rest and sends it
// when FD_WRITE arrives. The tests script the send outcomes first, then deliver notifications by
// hand and compare calls, events and bytes sent.
class SendQueueTest : public ClientTest {
protected:
    SendQueueTest() {
        client->OnSendBufferFree = [this](TObject* sender) {
            Record(sender, "OnSendBufferFree");
        };
    }
};

// The two masks differ only in 0x02, which is FD_WRITE. WSAAsyncSelect replaces the previous mask,
// so each request has to name the other events again.
const std::string WithWrite = "WSAAsyncSelect(101,0x401,0x33)";
const std::string WithoutWrite = "WSAAsyncSelect(101,0x401,0x31)";

TEST_F(SendQueueTest, ShortSendAsksForOneWriteNotification) {
    Enter(ClientState::Established);
    fake.ScriptNext("send", {2, 0});
    EXPECT_EQ(client->SendBuf("hello", 5), 2);
    fake.FailNext("send", WSAEWOULDBLOCK);
    EXPECT_EQ(client->SendBuf("llo", 3), 0) << "a second shortfall while waiting";
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"send(101,5)", WithWrite, "send(101,3)"}));
    fake.ClearCalls();

    Notify(FD_WRITE);
    // The first notification already withdrew the interest in writing, so this one must cause
    // neither an event nor a call.
    Notify(FD_WRITE);
    EXPECT_EQ(events, std::vector<std::string>{"OnSendBufferFree"}) << "one event, then no more notifications wanted";
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{WithoutWrite});
}

TEST_F(SendQueueTest, QueueKeepsTheRestInOrderUpToItsLimit) {
    client->SetSendQueueLimit(8);
    Enter(ClientState::Established);
    fake.ScriptNext("send", {2, 0});
    EXPECT_EQ(client->SendBuf("hello", 5), 5) << "2 sent, 3 kept";
    // The 3 waiting bytes leave room for 5 under the limit of 8, so "abcde" is queued and the "f"
    // is refused. The socket is not tried, since that would let new bytes pass the old ones.
    EXPECT_EQ(client->SendBuf("abcdef", 6), 5) << "behind the waiting bytes, up to the limit";
    EXPECT_EQ(client->SendQueueSize(), 8);
    EXPECT_TRUE(events.empty());

    // The first FD_WRITE offers 8 bytes, places 4, offers the other 4 at once and is refused. The
    // second places those 4, and only then is the event raised and write interest dropped.
    fake.ScriptNext("send", {4, 0});
    fake.FailNext("send", WSAEWOULDBLOCK);
    Notify(FD_WRITE);
    EXPECT_TRUE(events.empty()) << "the queue is not drained yet";
    Notify(FD_WRITE);
    EXPECT_EQ(events, std::vector<std::string>{"OnSendBufferFree"});
    EXPECT_EQ(fake.Sent(First), "helloabcde");
    EXPECT_EQ(client->SendQueueSize(), 0);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"send(101,5)", WithWrite, "send(101,8)", "send(101,4)",
                                                      "send(101,4)", WithoutWrite}));
}

// A send that the queue took whole still left bytes behind: the client says
// when they have all gone into the socket, and only then.
TEST_F(SendQueueTest, BytesLeftQueuedAreAnnouncedOnceTheQueueHasDrained) {
    struct Case {
        const char* name;
        FakeSocketApi::Outcome firstSend;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"taken in part", {1, 0}, {"OnSendBufferFree(queued 0)"}},
        {"not taken at all", {0, WSAEWOULDBLOCK}, {"OnSendBufferFree(queued 0)"}},
        {"taken whole", {3, 0}, {}},
    };
    // Reading the queue size inside the handler proves that the queue is empty before the event is
    // raised, not just afterwards.
    client->OnSendBufferFree = [this](TObject* sender) {
        Record(sender, "OnSendBufferFree(queued " + std::to_string(client->SendQueueSize()) + ")");
    };
    client->SetSendQueueLimit(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Enter(ClientState::Established);
        fake.ScriptNext("send", c.firstSend);
        EXPECT_EQ(client->SendBuf("abc", 3), 3);
        Notify(FD_WRITE);
        Notify(FD_WRITE);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(fake.Sent(fake.LastSocket()), "abc");
        client->SetConnected(false);
    }
}

TEST_F(SendQueueTest, LimitLoweredToZeroStillSendsTheQueueFirst) {
    client->SetSendQueueLimit(100);
    Enter(ClientState::Established);
    fake.FailNext("send", WSAEWOULDBLOCK);
    EXPECT_EQ(client->SendBuf("first", 5), 5);
    // Lowering the limit keeps the 5 bytes already queued but leaves no room for more, so "second"
    // is refused whole until they have gone.
    client->SetSendQueueLimit(0);
    EXPECT_EQ(client->SendBuf("second", 6), 0) << "nothing may overtake the queued bytes";
    Notify(FD_WRITE);
    EXPECT_EQ(client->SendBuf("second", 6), 6);
    EXPECT_EQ(fake.Sent(First), "firstsecond");
    EXPECT_EQ(events, std::vector<std::string>{"OnSendBufferFree"});
}

TEST_F(SendQueueTest, LossForgetsTheQueue) {
    client->SetSendQueueLimit(100);
    client->SetAutoReconnect(true);
    Enter(ClientState::Established);
    fake.FailNext("send", WSAEWOULDBLOCK);
    EXPECT_EQ(client->SendBuf("stale", 5), 5);
    Notify(FD_CLOSE, WSAECONNRESET);
    EXPECT_EQ(client->SendQueueSize(), 0);
    // The loss has already started a new attempt on the next socket. This completes it, and the
    // FD_WRITE after it would send anything left in the queue.
    Notify(FD_CONNECT);
    Notify(FD_WRITE);
    EXPECT_EQ(fake.Sent(First + 1), "") << "nothing of the old connection on the new one";
}

TEST_F(SendQueueTest, FailureWhileDrainingEndsTheConnection) {
    client->SetSendQueueLimit(100);
    Enter(ClientState::Established);
    fake.FailNext("send", WSAEWOULDBLOCK);
    client->SendBuf("abc", 3);
    events.clear();
    // A failure while draining has no SendBuf caller to return to, so it is reported through
    // events: the two for the loss first, then OnError.
    fake.FailNext("send", WSAECONNRESET);
    Notify(FD_WRITE);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnConnectionLost",
                                                "OnError(101,10054,Connection reset by peer)"}));
    EXPECT_EQ(State(), IdleState);
}

}  // namespace
}  // namespace kestrune::testing
