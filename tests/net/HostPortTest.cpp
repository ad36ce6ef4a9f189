// SPDX-License-Identifier: MIT
// When Host and Port may change, and what a change does to the connection.

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// Changes Host, Port and Connected on a client that Enter() has put into a given state, then
// compares the calls that reached the fake socket layer, the events raised and the resulting
// state. Enter() leaves both logs empty, so whatever is found there comes from the change itself.
// A refused change or an equal value must leave them empty, and a change made while waiting is
// held until the next Tick(). With changes allowed, the setter drops the connection and starts a
// new one, which FD_CONNECT completes.
class HostPortTest : public ClientTest {};

TEST_F(HostPortTest, NewClientDefaults) {
    EXPECT_FALSE(client->AutoReconnect());
    EXPECT_EQ(client->AutoReconnectInterval(), 20000);
    EXPECT_FALSE(client->Connected());
    EXPECT_FALSE(client->AllowChangeHostAndPortOnConnection());
    auto fresh = MakeComponent<TSimpleTCPClient>();
    EXPECT_EQ(fresh->Host(), "");
    EXPECT_EQ(fresh->Port(), 0);
    EXPECT_EQ(fresh->SocketHandle(), INVALID_SOCKET);
}

TEST_F(HostPortTest, ChangeWhileActiveAndNotAllowedIsRefused) {
    for (const ClientState state : {ClientState::Connecting, ClientState::Established}) {
        Enter(state);
        const Observed before = State();
        EXPECT_EQ(ExceptionText([&] { client->SetHost("127.0.0.2"); }), "Cannot change Host while active");
        EXPECT_EQ(ExceptionText([&] { client->SetPort(81); }), "Cannot change Port while active");
        EXPECT_EQ(client->Host(), "127.0.0.1");
        EXPECT_EQ(client->Port(), 80);
        EXPECT_TRUE(fake.Calls().empty());
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(State(), before);
        // Ends this connection before Enter() puts the same client into the next state.
        client->SetConnected(false);
    }
}

TEST_F(HostPortTest, SameValueWhileActiveChangesNothing) {
    Enter(ClientState::Established);
    client->SetHost("127.0.0.1");
    client->SetPort(80);
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(HostPortTest, HostComparisonIsCaseSensitive) {
    // The name has to resolve, or Enter() could not reach Established.
    fake.AddHost("Peer.Example", "10.0.0.1");
    client->SetHost("Peer.Example");
    Enter(ClientState::Established);
    // Only the case differs, yet this counts as a change and is refused.
    EXPECT_THROW(client->SetHost("peer.example"), Exception);
}

TEST_F(HostPortTest, ChangeWhileWaitingToRetryIsUsedByTheNextTick) {
    Enter(ClientState::WaitingToRetry);
    client->SetPort(8080);
    client->SetHost("127.0.0.9");
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(State(), WaitingState);
    Tick();
    // The retry opens a new socket, hence the handle after First.
    EXPECT_EQ(fake.Calls(), OpenCalls(First + 1, "127.0.0.9", 8080));
}

TEST_F(HostPortTest, AllowedChangeReconnectsWithoutConnectionLost) {
    client->SetAllowChangeHostAndPortOnConnection(true);
    Enter(ClientState::Established);
    std::vector<bool> connectedSeen;
    // Takes the place of the fixture's handler, so it has to log the event itself.
    client->OnDisconnected = [&](TObject*) {
        events.emplace_back("OnDisconnected");
        connectedSeen.push_back(client->Connected());
    };
    client->SetHost("127.0.0.2");
    EXPECT_FALSE(client->Connected()) << "until the new connect notification";
    EXPECT_EQ(client->Host(), "127.0.0.2");
    Notify(FD_CONNECT);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnConnected"}));
    EXPECT_EQ(connectedSeen, std::vector<bool>{false});
    EXPECT_EQ(State(), EstablishedState);
}

TEST_F(HostPortTest, DesigningStoresConnectedWithoutSockets) {
    client->SetDesigning(true);
    client->SetConnected(true);
    // No exception here although Connected reads true: no socket is active.
    client->SetHost("elsewhere");
    client->SetPort(1);
    EXPECT_TRUE(client->Connected()) << "reads back the stored value";
    client->Loaded();
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace kestrune::testing
