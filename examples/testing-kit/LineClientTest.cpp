// SPDX-License-Identifier: MIT
// The line client against a scripted network: each test plays the server's
// side step by step, with no network and no waiting.

#include <gtest/gtest.h>

#include <kestrune/testing/ScriptedNetwork.h>
#include "LineClient.h"

using kestrune::testing::ScriptedNetwork;

// Drives the client through connecting, refusal, reset, close, split input and a full send buffer,
// then checks its status, its lines and the bytes sent. The host is registered in SetUp, after
// both members exist but before a test calls Start, so the name resolves by then.
class LineClientTest : public ::testing::Test {
protected:
    // Declared first: the client's sockets must be the fake's from the start.
    ScriptedNetwork network;
    LineClient client{"status.test", 7070, "probe"};

    void SetUp() override { network.AddHost("status.test", "10.0.0.7"); }
};

TEST_F(LineClientTest, GreetsTheServerOnConnecting) {
    client.Start();
    EXPECT_EQ(network.CallLog().back(), "connect(101,2,10.0.0.7:7070,16)");

    network.Accept();

    EXPECT_EQ(client.Status(), "connected");
    EXPECT_EQ(network.TakeSent(), "HELLO probe\n");
}

TEST_F(LineClientTest, RetriesARefusedAttemptOnItsTimer) {
    client.Start();
    network.Refuse();
    EXPECT_EQ(client.Status(), "retrying: Connection refused");
    EXPECT_EQ(network.Attempts(), 1);

    ASSERT_TRUE(network.Tick(client.Socket()));
    network.Accept();

    EXPECT_EQ(network.Attempts(), 2);
    EXPECT_EQ(client.Status(), "connected");
}

TEST_F(LineClientTest, ReconnectsAtOnceAfterAResetAndGreetsAgain) {
    client.Start();
    network.Accept();
    // Takes the first greeting out of the record, so that the last check sees the second one
    // alone.
    network.TakeSent();

    network.Reset();
    EXPECT_EQ(client.Status(), "retrying: Connection reset by peer");
    ASSERT_TRUE(network.AttemptPending()) << "no new attempt after the reset";
    network.Accept();

    EXPECT_EQ(client.Connections(), 2);
    EXPECT_EQ(network.TakeSent(), "HELLO probe\n");
}

TEST_F(LineClientTest, ReconnectsAfterThePeerCloses) {
    client.Start();
    network.Accept();
    network.CloseFromPeer();
    // A plain close brings no error text, so the status set by OnConnectionLost stands.
    EXPECT_EQ(client.Status(), "connecting");
    network.Accept();
    EXPECT_EQ(client.Connections(), 2);
}

TEST_F(LineClientTest, JoinsLinesThatArriveInPieces) {
    client.Start();
    network.Accept();

    // The second piece completes "status ok" and leaves "lo", which the third turns into "load
    // 0.5"; "unfinished" has no newline and stays out of Lines.
    network.Arrive({"sta", "tus ok\nlo", "ad 0.5\n", "unfinished"});

    EXPECT_EQ(client.Lines(), (std::vector<std::string>{"status ok", "load 0.5"}));
}

TEST_F(LineClientTest, KeepsWhatAFullSendBufferDidNotTake) {
    // Scripted before Start, because the greeting goes out inside Accept: the first send takes 3
    // of 12 bytes, the second blocks, and 9 wait for Flush.
    network.SendCalls().Take(3).WouldBlock();
    client.Start();
    network.Accept();
    EXPECT_EQ(network.Sent(), "HEL");

    client.Flush();

    EXPECT_EQ(network.Sent(), "HELLO probe\n");
}

TEST_F(LineClientTest, ANameThatDoesNotResolveIsRetriedLikeARefusal) {
    LineClient lost{"nowhere.test", 7070, "probe"};
    lost.Start();
    EXPECT_EQ(lost.Status(), "retrying: Bad address");
    // The look-up failed before any connect call, so no attempt is counted.
    EXPECT_EQ(network.Attempts(), 0);

    network.AddHost("nowhere.test", "10.0.0.8");
    ASSERT_TRUE(network.Tick(lost.Socket()));
    network.Accept();
    EXPECT_EQ(lost.Status(), "connected");
}
