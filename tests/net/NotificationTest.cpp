// SPDX-License-Identifier: MIT
// How the notifications of message 0x0401 are sorted: by their error code
// first, then by their event.

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// The tests drive one client over a fake socket layer: Enter brings it to a given state, and
// Notify hands it an event with an optional error code. Handlers log to events in the order they
// are raised, so an expected list checks both which events came and their sequence. The fake's
// call list shows what was done to the socket, and State shows where the client ended up. What
// Enter itself causes is in neither log, so an empty list means the notification had no effect.
class NotificationTest : public ClientTest {};

TEST_F(NotificationTest, ErrorAbove10000IsAnErrorWhateverTheEvent) {
    for (const long event : {FD_READ, FD_WRITE, FD_OOB, FD_ACCEPT, FD_CONNECT, FD_CLOSE, 0x40L}) {
        SCOPED_TRACE(event);
        Enter(ClientState::Established);
        // The round before closed its socket, so the handle is asked for anew after Enter; the
        // expected text of OnError contains it.
        const SOCKET s = fake.LastSocket();
        Notify(event, 10001);
        EXPECT_EQ(fake.Calls(), CloseCalls(s));
        EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnConnectionLost",
                                                    "OnError(" + std::to_string(s) + ",10001,Not a WinSock error ?)"}));
        EXPECT_EQ(State(), IdleState);
    }
}

TEST_F(NotificationTest, ErrorOf10000OrLessIsNoError) {
    Enter(ClientState::Connecting);
    // 10000 is the last code that is not an error: the connect still succeeds here, while 10001 in
    // the test above closes the socket.
    Notify(FD_CONNECT, 10000);
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});

    events.clear();
    Notify(FD_CLOSE, 9999);
    // An ordinary close logs OnDisconnected twice, the error path only once.
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnDisconnected", "OnConnectionLost"}));
}

TEST_F(NotificationTest, ConnectedReadsTrueFromOnConnectedOn) {
    std::vector<bool> seen;
    client->OnConnected = [&](TObject*) {
        seen.push_back(client->Connected());
    };
    client->SetConnected(true);
    EXPECT_FALSE(client->Connected()) << "while the attempt is under way";
    Notify(FD_CONNECT);
    EXPECT_EQ(seen, std::vector<bool>{true});
}

TEST_F(NotificationTest, AcceptCountsAsConnected) {
    Enter(ClientState::Connecting);
    Notify(FD_ACCEPT);
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
    EXPECT_EQ(State(), EstablishedState);
}

TEST_F(NotificationTest, OtherEventsAreIgnored) {
    Enter(ClientState::Established);
    for (const long event : {FD_WRITE, FD_OOB, 0L, 0x40L}) {
        Notify(event);
    }
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(State(), EstablishedState);
}

TEST_F(NotificationTest, ErrorWithoutHandlerGoesToTheApplication) {
    client->OnError.Clear();
    Enter(ClientState::Connecting);
    Notify(FD_CONNECT, WSAECONNREFUSED);
    // With no OnError handler the error becomes an exception. A notification has no caller to
    // catch it, so it ends at the application.
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "exception(Connection refused)"}));
    EXPECT_EQ(State(), WaitingState);
}

TEST_F(NotificationTest, ErrorWithoutHandlerReachesTheWriter) {
    client->OnError.Clear();
    client->SetHost("nowhere.invalid");
    // Here the attempt fails inside SetConnected, so the exception reaches the code that made the
    // call.
    EXPECT_EQ(ExceptionText([&] { client->SetConnected(true); }), "Bad address");
    EXPECT_EQ(events, std::vector<std::string>{"OnDisconnected"});
    EXPECT_EQ(State(), WaitingState) << "the failed attempt is retried";
}

TEST_F(NotificationTest, RetryTickFailingWithoutHandlerGoesToTheApplication) {
    client->OnError.Clear();
    client->SetHost("nowhere.invalid");
    EXPECT_THROW(client->SetConnected(true), Exception);
    events.clear();
    Tick();
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "exception(Bad address)"}));
    EXPECT_EQ(State(), WaitingState);
}

TEST_F(NotificationTest, HandlersMayChangeTheClientWhileRaised) {
    Enter(ClientState::Connecting);
    // A handler that gives up on the connection and clears its own event.
    client->OnConnected = [this](TObject*) {
        events.emplace_back("OnConnected");
        // The handler still uses its captured pointer after this, so the running callable must
        // outlive the clearing of its event.
        client->OnConnected.Clear();
        client->SetConnected(false);
    };
    Notify(FD_CONNECT);
    EXPECT_EQ(events, (std::vector<std::string>{"OnConnected", "OnDisconnected"}));
    EXPECT_EQ(State(), IdleState);
    EXPECT_FALSE(client->OnConnected);
}

TEST_F(NotificationTest, NoNewAttemptWhenLostHandlerClearsAutoReconnect) {
    client->SetAutoReconnect(true);
    Enter(ClientState::Established);
    client->OnConnectionLost = [this](TObject*) {
        events.emplace_back("OnConnectionLost");
        client->SetConnected(false);  // changes nothing: already inactive
        client->SetAutoReconnect(false);
    };
    Notify(FD_CLOSE);
    // Only the closing calls appear: whether to reconnect is decided after OnConnectionLost
    // returns.
    EXPECT_EQ(fake.Calls(), CloseCalls(First));
    EXPECT_EQ(State(), IdleState);
}

}  // namespace
}  // namespace kestrune::testing
