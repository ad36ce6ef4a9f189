// SPDX-License-Identifier: MIT
// The testing kit as a user's tests use it: a client on a scripted network,
// and the fake socket layer under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include <kestrune/net/NetworkTCP.h>
#include <kestrune/testing/CallScript.h>
#include <kestrune/testing/FakeSocketApi.h>
#include <kestrune/testing/ScriptedNetwork.h>
#include <kestrune/testing/TimerWindow.h>

namespace {

using kestrune::TObject;
using kestrune::TSimpleTCPClient;
using kestrune::testing::FakeSocketApi;
using kestrune::testing::ScriptedNetwork;

// Notes what a client reports, for the tests to compare afterwards. The handlers set by Attach
// capture this, so a Recorded must stay where it is after Attach and must still exist whenever the
// client raises an event.
struct Recorded {
    std::vector<std::string> events;
    std::string read;

    void Attach(TSimpleTCPClient& client) {
        client.OnConnected = [this](TObject*) {
            events.push_back("connected");
        };
        client.OnConnectionLost = [this](TObject*) {
            events.push_back("lost");
        };
        // Keeps only the error's code, as in "error 10060", so the tests do not depend on the
        // wording of the message.
        client.OnError = [this](TObject*, int, int code, const std::string&) {
            events.push_back("error " + std::to_string(code));
        };
        client.OnRead = [this](TObject*, kestrune::TStream* stream) {
            // Sized to all that the stream holds at this moment, so one ReadBuffer call takes
            // everything. The bytes are appended to read because a reply may be spread over
            // several events.
            std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
            stream->ReadBuffer(bytes.data(), stream->Size());
            read += bytes;
        };
    }
};

// Follows one client through a refused attempt, a connection, data both ways and a loss. The steps
// build on each other, so their order matters.
TEST(TestingKit, PlaysTheServerOfAClient) {
    ScriptedNetwork network;
    network.AddHost("db.test", "10.0.0.7");
    auto client = kestrune::MakeComponent<TSimpleTCPClient>();
    Recorded recorded;
    recorded.Attach(*client);
    client->SetHost("db.test");
    client->SetPort(6379);
    client->SetAutoReconnect(true);
    client->SetConnected(true);
    EXPECT_TRUE(network.AttemptPending());
    network.Refuse();
    EXPECT_TRUE(kestrune::testing::TimerRunning(*client));
    // Runs the reconnect timer's tick at once, so the test does not wait for the interval. The
    // refused attempt and this one make the two counted below.
    EXPECT_TRUE(network.Tick(*client));
    network.Accept();
    EXPECT_TRUE(network.ConnectionOpen());
    EXPECT_EQ(network.Attempts(), 2);
    // Two pieces that arrive apart, "PO" and "NG\r\n"; the client must hand on both, in order.
    network.Arrive({"PO", "NG\r\n"});
    network.RecvCalls().Take(3);  // a short receive: the rest is read at once after it
    network.Arrive("+OK\r\n");
    EXPECT_EQ(recorded.read, "PONG\r\n+OK\r\n");

    network.SendCalls().Take(3);  // the socket's buffer is full after three bytes
    // Room for what the socket does not take. Of the six bytes, three go out and three wait in the
    // queue, yet SendBuf returns 6 because it has accepted them all.
    client->SetSendQueueLimit(100);
    EXPECT_EQ(client->SendBuf("PING\r\n", 6), 6);
    EXPECT_EQ(client->SendQueueSize(), 3);
    network.Drain();
    EXPECT_EQ(client->SendQueueSize(), 0);
    EXPECT_EQ(network.TakeSent(), "PING\r\n");
    // TakeSent gives what was sent since it was last called, so it is empty now, while Sent still
    // has the whole of it.
    EXPECT_EQ(network.TakeSent(), "");
    EXPECT_EQ(network.Sent(), "PING\r\n");

    network.GoSilent();
    // The loss reaches the client through its messages, so the checks below hold only after these
    // are handled.
    network.HandleMessages();
    EXPECT_TRUE(network.AttemptPending());  // AutoReconnect: a new attempt at once
    // Searched for anywhere in the list, as this part of the test does not fix the order in which
    // the loss and its error are reported.
    EXPECT_NE(std::find(recorded.events.begin(), recorded.events.end(), "lost"), recorded.events.end());
    EXPECT_NE(std::find(recorded.events.begin(), recorded.events.end(), "error 10060"), recorded.events.end());
    EXPECT_FALSE(network.CallLog().empty());
    EXPECT_GE(network.OpenSockets(), 1u);
    // Destroys the client while the network is still there to count: the socket of the pending
    // attempt must be closed with it.
    client.reset();
    EXPECT_EQ(network.OpenSockets(), 0u);
}

TEST(TestingKit, ScriptsLookUpsRacesAndDeadlines) {
    ScriptedNetwork network;
    network.AddHostAddresses("dual.test", {"::1", "10.0.0.7"});
    network.FailLookup("gone.test", kestrune::WSAHOST_NOT_FOUND, "Name or service not known");
    auto client = kestrune::MakeComponent<TSimpleTCPClient>();
    Recorded recorded;
    recorded.Attach(*client);
    client->SetAutoReconnectInterval(60000);

    client->SetHost("gone.test");
    client->SetPort(80);
    client->SetAddressFamily(kestrune::afAny);
    client->SetConnected(true);
    network.HandleMessages();
    EXPECT_EQ(client->LastLookupError(), "Name or service not known");
    // Ends the failed attempt, so that setting Connected to true again starts a new one with the
    // new host. The later parts of this test do the same between their cases.
    client->SetConnected(false);

    client->SetHost("dual.test");
    client->SetAsyncLookup(true);
    client->SetConnected(true);
    // With AsyncLookup the look-up stays open until the script answers it, and no attempt can
    // start before that.
    EXPECT_EQ(network.PendingLookups(), 1u);
    EXPECT_EQ(network.AnswerLookups(), 1u);
    // The host has two addresses. The first is refused, NextAttempt moves the client on to the
    // second, and accepting that one connects it.
    network.FailAttemptAt("::1", kestrune::WSAECONNREFUSED);
    network.NextAttempt(*client);
    network.AcceptAt("10.0.0.7");
    EXPECT_TRUE(client->Connected());
    network.CloseFromPeer();
    client->SetConnected(false);

    client->SetHost("10.0.0.9");
    client->SetAsyncLookup(false);
    client->SetConnectTimeout(1000);
    client->SetConnected(true);
    // Brings on the end of the 1000 ms at once; it is reported as 10060, the WinSock code for a
    // timeout.
    network.Deadline(*client);
    EXPECT_EQ(recorded.events.back(), "error 10060");
    client->SetConnected(false);

    // Makes the next socket call fail, so the error comes before there is any connect. The case
    // after it lets the socket be made and fails the connect call instead.
    network.SocketCalls().Fail(kestrune::WSAEMFILE);
    client->SetConnected(true);
    EXPECT_EQ(recorded.events.back(), "error 10024");
    client->SetConnected(false);
    network.ConnectCalls().Fail(kestrune::WSAENETUNREACH);
    client->SetConnected(true);
    EXPECT_EQ(recorded.events.back(), "error 10051");
    client->SetConnected(false);
    // There is no attempt left to accept after the disconnect, and the script says so by throwing
    // instead of ignoring the call.
    EXPECT_THROW(network.Accept(), std::logic_error);
    EXPECT_FALSE(network.Fake().Calls().empty());
}

TEST(TestingKit, TheFakeLayerModelsItsSockets) {
    FakeSocketApi fake;
    // From here on the free functions go to the fake. It is declared after the fake, so it is
    // destroyed first and the layer is taken out while the fake still exists.
    const kestrune::ScopedSocketApi installed(fake);
    fake.AddHost("db.test", "10.0.0.7");
    const kestrune::hostent_* entry = kestrune::gethostbyname("db.test");
    ASSERT_NE(entry, nullptr);
    std::uint32_t address;
    // Copied byte by byte, as the entry holds the address as raw bytes that need not be aligned
    // for an integer.
    std::memcpy(&address, entry->h_addr_list[0], 4);
    EXPECT_EQ(kestrune::testing::DottedAddress(address), "10.0.0.7");

    const kestrune::SOCKET s = kestrune::socket(kestrune::AF_INET_, kestrune::SOCK_STREAM_, kestrune::IPPROTO_TCP_);
    EXPECT_EQ(s, FakeSocketApi::FirstSocket);
    EXPECT_EQ(fake.LastSocket(), s);
    int notified = 0;
    const kestrune::HWND window = kestrune::AllocateHWnd([&](kestrune::TMessage&) { ++notified; });
    kestrune::WSAAsyncSelect(s, window, kestrune::WM_USER, kestrune::FD_READ);
    EXPECT_EQ(fake.RegisteredMessage(s), kestrune::WM_USER);
    kestrune::sockaddr_in_ peer;
    peer.sin_family = kestrune::AF_INET_;
    peer.sin_addr.s_addr = kestrune::inet_addr("10.0.0.7");
    peer.sin_port = kestrune::htons(80);
    // Result 0 with error 0 makes this connect succeed at once, with no notification to wait for.
    fake.ScriptNext("connect", {0, 0});
    EXPECT_EQ(kestrune::connect(s, &peer, sizeof peer), 0);
    EXPECT_TRUE(fake.ConnectCalled(s));
    EXPECT_EQ(fake.ConnectCount(), 1);
    EXPECT_EQ(fake.SocketTo("10.0.0.7"), s);

    fake.Deliver(s, "abc");
    fake.ClosePeer(s);
    char buffer[4] = {};
    // Limits only the next recv. Of "abc" the first call gives 1 byte and the second the other 2;
    // only then does the peer's close show, as 0.
    kestrune::testing::CallScript(fake, "recv").Take(1);
    EXPECT_EQ(kestrune::recv(s, buffer, 4, 0), 1);
    EXPECT_EQ(kestrune::recv(s, buffer, 4, 0), 2);
    EXPECT_EQ(kestrune::recv(s, buffer, 4, 0), 0);
    EXPECT_EQ(kestrune::send(s, "xy", 2, 0), 2);
    EXPECT_EQ(fake.Sent(s), "xy");
    // Lasts until StopFailing, whereas FailNext below is used up by one call.
    fake.FailAlways("send", kestrune::WSAECONNRESET);
    EXPECT_EQ(kestrune::send(s, "z", 1, 0), kestrune::SOCKET_ERROR);
    fake.StopFailing("send");
    fake.FailNext("send", kestrune::WSAEWOULDBLOCK);
    EXPECT_EQ(kestrune::send(s, "z", 1, 0), kestrune::SOCKET_ERROR);
    EXPECT_EQ(kestrune::WSAGetLastError(), kestrune::WSAEWOULDBLOCK);

    EXPECT_TRUE(fake.Notify(s, kestrune::FD_READ));
    // Notify only posts the message; the window's handler counts it when it is dispatched here.
    for (kestrune::MSG msg; kestrune::PeekMessageA(msg, kestrune::PM_REMOVE);) {
        kestrune::DispatchMessageA(msg);
    }
    EXPECT_EQ(notified, 1);
    kestrune::testing::CallScript(fake, "setsockopt").Return(0);
    const int on = 1;
    EXPECT_EQ(kestrune::setsockopt(s, kestrune::SOL_SOCKET_, kestrune::SO_KEEPALIVE_, &on, sizeof on), 0);
    // A scripted failure does not reach the model, so the socket is still open after it, and the
    // second closesocket is the one that closes it.
    kestrune::testing::CallScript(fake, "closesocket").Fail(kestrune::WSAENOTSOCK);
    EXPECT_EQ(kestrune::closesocket(s), kestrune::SOCKET_ERROR);
    EXPECT_TRUE(fake.IsOpen(s));
    EXPECT_EQ(fake.OpenSocketCount(), 1u);
    EXPECT_EQ(kestrune::closesocket(s), 0);
    EXPECT_FALSE(fake.IsOpen(s));
    EXPECT_EQ(fake.Calls().front(), "gethostbyname(db.test)");
    fake.ClearCalls();
    EXPECT_TRUE(fake.Calls().empty());
    kestrune::DeallocateHWnd(window);
}

TEST(TestingKit, PostsATimersTickInsteadOfWaiting) {
    ScriptedNetwork network;
    auto client = kestrune::MakeComponent<TSimpleTCPClient>();
    client->OnError = [](TObject*, int, int, const std::string&) {
    };
    client->SetHost("10.0.0.7");
    client->SetPort(80);
    client->SetConnected(true);
    network.Refuse();
    ASSERT_TRUE(kestrune::testing::TimerRunning(*client));
    kestrune::testing::PostTimerTick(*client);
    // Two ticks are posted but only the first counts: with the refused attempt that makes 2, where
    // 3 would mean the strange timer had been obeyed.
    kestrune::testing::PostTimerTick(*client, 99);  // a timer the client does not run: ignored
    network.HandleMessages();
    EXPECT_EQ(network.Attempts(), 2);
}

}  // namespace
