// Destroying a client: its socket is closed with a reset, its timer and window
// released, and no event is raised.

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

class ClientDestructionTest : public ClientTest {};

TEST_F(ClientDestructionTest, EstablishedClientClosesItsSocketSilently) {
    client->SetAutoReconnect(true);
    Enter(ClientState::Established);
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
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(handles.Unchanged());
}

TEST_F(ClientDestructionTest, FailingCloseReportsNothing) {
    client->OnError.Clear();
    Enter(ClientState::Connecting);
    fake.FailNext("closesocket", WSAENETDOWN);
    expectSocketsClosed = false;
    EXPECT_NO_THROW(client.reset());
    EXPECT_EQ(fake.Calls(), CloseCalls(First));
    EXPECT_TRUE(events.empty());
}

TEST_F(ClientDestructionTest, OwnerTakesItsClientAlong) {
    auto owner = MakeComponent<TComponent>();
    auto& owned = MakeOwnedComponent<TSimpleTCPClient>(*owner);
    owned.SetHost("127.0.0.1");
    owned.SetConnected(true);
    fake.ClearCalls();
    owner.reset();
    EXPECT_EQ(fake.Calls(), CloseCalls(First));
}

}  // namespace
}  // namespace kestrune::testing
