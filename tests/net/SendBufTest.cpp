// SPDX-License-Identifier: MIT
// Sending: what SendBuf returns and when a failure ends the connection.

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// Exercises SendBuf against a scripted socket layer, from states with no connection through short,
// refused and failed sends to a send made inside a handler. Enter puts the client into a state, an
// outcome is scripted before the call that is to meet it, and the return value is then compared
// with the recorded calls and events.
class SendBufTest : public ClientTest {};

TEST_F(SendBufTest, WithoutSocketOrBytesNothingIsSent) {
    EXPECT_EQ(client->SendBuf("abc", 3), 0) << "Idle";
    Enter(ClientState::WaitingToRetry);
    EXPECT_EQ(client->SendBuf("abc", 3), 0) << "waiting to retry";
    Enter(ClientState::Retrying);
    EXPECT_EQ(client->SendBuf("abc", 0), 0) << "no bytes";
    // An empty call record shows that the zero came from the client itself, before the socket
    // layer was asked.
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(SendBufTest, ReturnsWhatTheSocketLayerTook) {
    Enter(ClientState::Established);
    EXPECT_EQ(client->SendBuf("hello", 5), 5);
    // The layer takes 2 bytes without an error, so only "wo" follows "hello".
    fake.ScriptNext("send", {2, 0});
    EXPECT_EQ(client->SendBuf("world", 5), 2) << "the rest is neither kept nor retried";
    EXPECT_EQ(fake.Sent(First), "hellowo");
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"send(101,5)", "send(101,5)"}));
    EXPECT_TRUE(events.empty());
}

TEST_F(SendBufTest, FullSendBufferIsNoError) {
    Enter(ClientState::Established);
    fake.FailNext("send", WSAEWOULDBLOCK);
    EXPECT_EQ(client->SendBuf("hello", 5), 0);
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{"send(101,5)"});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(State(), EstablishedState);
    EXPECT_EQ(client->SendBuf("hello", 5), 5) << "a later send goes through";
}

TEST_F(SendBufTest, FailureWithoutHandlerReachesTheCaller) {
    // Without an OnError handler the failure leaves SendBuf as an exception; the connection has
    // still been ended and both events raised.
    client->OnError.Clear();
    Enter(ClientState::Established);
    fake.FailNext("send", WSAENOBUFS);
    EXPECT_EQ(ExceptionText([&] { client->SendBuf("hello", 5); }), "No buffer space available");
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnConnectionLost"}));
    EXPECT_EQ(State(), IdleState);
}

TEST_F(SendBufTest, HandlersMaySendWhileRaised) {
    // The state must already allow sending when OnConnected is raised, or this would return 0.
    client->OnConnected = [this](TObject*) {
        EXPECT_EQ(client->SendBuf("hi", 2), 2);
    };
    Enter(ClientState::Connecting);
    Notify(FD_CONNECT);
    EXPECT_EQ(fake.Sent(First), "hi");
}

}  // namespace
}  // namespace kestrune::testing
