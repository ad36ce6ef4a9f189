// SPDX-License-Identifier: MIT
// The testing kit's own promises, beyond what its example shows: steps that
// do not fit the connection's state say so, a timer that is off gives no
// tick, and nothing of the fake outlives the network object.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <kestrune/net/NetworkTCP.h>
#include <kestrune/testing/ScriptedNetwork.h>
#include <kestrune/winsock/SocketApi.h>

namespace kestrune::testing {
namespace {

// Plays the network and the clock for one client: a test alternates client calls with scripted
// steps, then compares the events, counts and error codes that result. A step acts on the attempt
// or connection that exists at that moment, so SetConnected(true) comes before Accept or Refuse.
// LogicError turns the exception of a step that does not fit into its text, and gives "no error"
// for a step that went through, so one comparison checks both that the step threw and why. The
// fixture holds the network and the client, and the lifetime test builds a network of its own to
// see the socket layer change and change back.
std::string LogicError(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "no error";
}

class ScriptedNetworkTest : public ::testing::Test {
protected:
    // Declared before the client, so it is built first and destroyed last: the client is made and
    // closed while the scripted sockets are still the current ones.
    ScriptedNetwork network;
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();

    void SetUp() override {
        client->SetHost("10.0.0.7");
        client->SetPort(7070);
    }
};

TEST_F(ScriptedNetworkTest, StepsThatDoNotFitTheConnectionSaySo) {
    EXPECT_EQ(LogicError([&] { network.Accept(); }), "Accept: no connection attempt is under way");
    client->SetConnected(true);
    EXPECT_EQ(LogicError([&] { network.Arrive("x"); }), "Arrive: no accepted connection is open");
    network.Accept();
    // Accept has used up the attempt, so there is none left to refuse. The message names
    // FailAttempt because the refusal is reported under that name.
    EXPECT_EQ(LogicError([&] { network.Refuse(); }), "FailAttempt: no connection attempt is under way");
    client->SetConnected(false);
    EXPECT_EQ(LogicError([&] { network.Reset(); }), "Reset: no accepted connection is open");
    EXPECT_EQ(network.OpenSockets(), 0u);
}

TEST_F(ScriptedNetworkTest, ATimerThatIsOffGivesNoTick) {
    EXPECT_FALSE(network.Tick(*client));
    client->SetConnected(true);
    // The refusal switches the retry timer on. The tick that follows starts the second attempt,
    // which is why the count reaches 2 without another SetConnected.
    network.Refuse();
    EXPECT_TRUE(network.Tick(*client));
    EXPECT_EQ(network.Attempts(), 2);
    network.Accept();
    EXPECT_FALSE(network.Tick(*client)) << "an established client retries nothing";
}

TEST_F(ScriptedNetworkTest, ScriptedCallsAnswerInTheOrderWritten) {
    client->SetConnected(true);
    network.Accept();
    // One answer for each of the three sends below: the first takes 2 of 4 bytes, the second takes
    // none and returns 0, the third fails with -1.
    network.SendCalls().Take(2).WouldBlock().Fail(WSAECONNRESET);
    EXPECT_EQ(client->SendBuf("abcd", 4), 2);
    EXPECT_EQ(client->SendBuf("cd", 2), 0);
    EXPECT_EQ(network.TakeSent(), "ab");

    int code = 0;
    client->OnError = [&](TObject*, int, int error, const std::string&) {
        code = error;
    };
    EXPECT_EQ(client->SendBuf("cd", 2), -1);
    EXPECT_EQ(code, WSAECONNRESET);
}

// The retry schedule, a silent peer and a full send buffer, each driven a
// step at a time with no clock.
TEST_F(ScriptedNetworkTest, DrivesRetriesASilentPeerAndTheSendQueue) {
    std::vector<int> delays;
    std::vector<int> codes;
    client->OnReconnecting = [&](TObject*, int, int delayMs) {
        delays.push_back(delayMs);
    };
    client->OnError = [&](TObject*, int, int code, const std::string&) {
        codes.push_back(code);
    };
    client->SetAutoReconnectInterval(1000);
    client->SetAutoReconnectMaxInterval(4000);
    client->SetConnected(true);
    network.Refuse();
    EXPECT_TRUE(network.Tick(*client));
    network.Refuse();
    EXPECT_TRUE(network.Tick(*client));
    network.Refuse();
    // The delay doubles from 1000 to 2000 and reaches the maximum of 4000 at the third refusal.
    EXPECT_EQ(delays, (std::vector<int>{1000, 2000, 4000}));

    EXPECT_TRUE(network.Tick(*client));
    network.Accept();
    client->SetSendQueueLimit(100);
    int freed = 0;
    client->OnSendBufferFree = [&](TObject*) {
        ++freed;
    };
    // With a queue limit set, SendBuf reports all 5 bytes as taken although the socket accepts
    // only 2. The other 3 wait in the queue until Drain sends them.
    network.SendCalls().Take(2);
    EXPECT_EQ(client->SendBuf("hello", 5), 5);
    network.Drain();
    EXPECT_EQ(network.TakeSent(), "hello");
    EXPECT_EQ(freed, 1) << "the bytes that the socket left in the queue have gone out";

    network.GoSilent();
    EXPECT_EQ(codes.back(), WSAETIMEDOUT);
    EXPECT_EQ(network.OpenSockets(), 0u);
}

TEST(ScriptedNetworkLifetime, TheSystemSocketsAreBackAfterwards) {
    SocketApi* during = nullptr;
    {
        ScriptedNetwork network;
        // Only the address is kept and compared, since the fake is gone once the block ends.
        during = &CurrentSocketApi();
        EXPECT_EQ(during, &network.Fake());
    }
    EXPECT_EQ(&CurrentSocketApi(), &PosixSocketApi());
}

TEST_F(ScriptedNetworkTest, LookupsAndSeveralAddressesAreScripted) {
    std::vector<std::string> events;
    client->OnConnected = [&](TObject*) {
        events.emplace_back("connected");
    };
    client->OnError = [&](TObject*, int, int code, const std::string&) {
        events.push_back(std::to_string(code));
    };
    network.AddHostAddresses("db.test", {"10.0.0.7", "2001:db8::7"});
    client->SetHost("db.test");
    client->SetAddressFamily(afAny);
    client->SetAsyncLookup(true);
    client->SetConnected(true);
    EXPECT_EQ(network.Attempts(), 0) << "nothing is tried before the answer";
    EXPECT_EQ(network.AnswerLookups(), 1u);
    EXPECT_EQ(network.Attempts(), 1);
    // Starts the second address while the first is still being tried, so both attempts are open
    // together and the steps below must name the address they mean.
    network.NextAttempt(*client);
    EXPECT_EQ(network.Attempts(), 2);
    EXPECT_EQ(LogicError([&] { network.AcceptAt("10.9.9.9"); }), "AcceptAt: no attempt to 10.9.9.9 is under way");
    // The losing address fails while the other can still win, so no OnError reaches the client and
    // the event list holds only "connected".
    network.FailAttemptAt("2001:db8::7", WSAECONNREFUSED);
    network.AcceptAt("10.0.0.7");
    EXPECT_EQ(events, std::vector<std::string>{"connected"});
    network.Arrive("hi");  // the winner is the current connection
    EXPECT_EQ(network.OpenSockets(), 1u);

    client->SetConnected(false);
    network.FailLookup("db.test", WSAHOST_NOT_FOUND, "Domain name not found");
    client->SetConnectTimeout(1000);
    client->SetConnected(true);
    // The scripted lookup failure has not been delivered with AnswerLookups, so the deadline ends
    // the attempt first: the code is 10060, and the lookup no longer counts as pending.
    network.Deadline(*client);
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "10060"}));
    EXPECT_EQ(network.PendingLookups(), 0u);
    client->SetTimerEnabled(false);
}

}  // namespace
}  // namespace kestrune::testing
