// SPDX-License-Identifier: MIT
// The dead-peer options on the scripted socket layer: which calls they add
// before connect, and a failing one reported like any failed attempt.

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// Checks the exact place and order of the setsockopt calls: after the socket is opened and ahead
// of connect. The expected list is the fixture's plain opening sequence with the option calls
// spliced in by OpenCallsWith.
class ConnectionOptionsTest : public ClientTest {};

// Inserts ahead of the last call, so OpenCalls must end with the connect. `s` has to match the
// socket number written in `options`.
std::vector<std::string> OpenCallsWith(const std::vector<std::string>& options, SOCKET s = FakeSocketApi::FirstSocket) {
    std::vector<std::string> calls = OpenCalls(s);
    calls.insert(calls.end() - 1, options.begin(), options.end());
    return calls;
}

TEST_F(ConnectionOptionsTest, SetOnTheSocketBeforeConnecting) {
    client->SetKeepAliveTime(30);
    client->SetKeepAliveInterval(5);
    client->SetKeepAliveCount(4);
    client->SetUserTimeout(20000);
    client->SetConnected(true);
    EXPECT_EQ(
        fake.Calls(),
        OpenCallsWith({"setsockopt(101,SOL_SOCKET,SO_KEEPALIVE,1,4)", "setsockopt(101,IPPROTO_TCP,TCP_KEEPIDLE,30,4)",
                       "setsockopt(101,IPPROTO_TCP,TCP_KEEPINTVL,5,4)", "setsockopt(101,IPPROTO_TCP,TCP_KEEPCNT,4,4)",
                       "setsockopt(101,IPPROTO_TCP,TCP_USER_TIMEOUT,20000,4)"}));
}

// A count alone switches keepalive on and leaves idle time and interval untouched. With the count
// back at 0 the user timeout goes out without SO_KEEPALIVE, on 102, the second connection's
// socket.
TEST_F(ConnectionOptionsTest, OnlyWhatIsSet) {
    client->SetKeepAliveCount(3);
    client->SetConnected(true);
    EXPECT_EQ(fake.Calls(), OpenCallsWith({"setsockopt(101,SOL_SOCKET,SO_KEEPALIVE,1,4)",
                                           "setsockopt(101,IPPROTO_TCP,TCP_KEEPCNT,3,4)"}));
    client->SetConnected(false);
    fake.ClearCalls();
    client->SetKeepAliveCount(0);
    client->SetUserTimeout(1500);
    client->SetConnected(true);
    EXPECT_EQ(fake.Calls(), OpenCallsWith({"setsockopt(102,IPPROTO_TCP,TCP_USER_TIMEOUT,1500,4)"}, First + 1));
}

// The socket already exists, so the error names 101, but connect is never reached.
TEST_F(ConnectionOptionsTest, ARefusedOptionFailsTheAttempt) {
    client->SetUserTimeout(1500);
    fake.FailNext("setsockopt", WSAENOPROTOOPT);
    client->SetConnected(true);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(101,10042,Protocol not available)"}));
    EXPECT_FALSE(fake.ConnectCalled(First));
    EXPECT_EQ(State(), WaitingState);
}

}  // namespace
}  // namespace kestrune::testing
