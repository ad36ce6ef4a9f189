// SPDX-License-Identifier: MIT
// Two clients of one loopback server, where a handler of the first reconnects
// the second while the second's old socket still has a notification queued:
// that notification must neither complete nor end the new attempt.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kestrune/net/NetworkTCP.h>
#include "platform/messages/UniqueFd.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/MessageLoop.h"

namespace kestrune::testing {
namespace {

// Whichever client is first to report an event reconnects the other one (the
// victim), whose own notification for its old socket is then still queued.
class StaleNotificationTest : public ::testing::Test {
protected:
    StaleNotificationTest() {
        for (int i = 0; i < 2; ++i) {
            TSimpleTCPClient& client = *clients[i];
            client.SetHost("127.0.0.1");
            client.SetPort(listener.Port());
            client.OnConnected = [this, i](TObject*) {
                // A send here goes through only if the connection really exists.
                Record(i, clients[i]->SendBuf("x", 1) == 1 ? "connected" : "connected, send failed");
            };
            client.OnDisconnected = [this, i](TObject*) {
                Record(i, "disconnected");
            };
            client.OnConnectionLost = [this, i](TObject*) {
                Record(i, "lost");
            };
            client.OnError = [this, i](TObject*, int, int code, const std::string&) {
                Record(i, "error " + std::to_string(code));
            };
        }
    }

    ~StaleNotificationTest() override {
        for (auto& client : clients) {
            client.reset();
        }
        EXPECT_TRUE(handles.Unchanged()) << "a window or timer was left open";
    }

    void Record(int client, const std::string& event) {
        events[client].push_back(event);
        if (event == trigger && victim < 0) {
            victim = 1 - client;
            events[victim].clear();
            clients[victim]->SetConnected(false);
            clients[victim]->SetConnected(true);
        }
    }

    // Runs the loop until the victim has reported two events, and a little
    // longer so that a late extra event shows too.
    std::vector<std::string> VictimEvents() {
        EXPECT_TRUE(RunUntil([&] { return victim >= 0 && events[victim].size() >= 2; }));
        RunUntil([] { return false; }, 200ms);
        return victim >= 0 ? events[victim] : std::vector<std::string>{};
    }

    LiveHandleCounts handles;
    LoopbackListener listener;
    ComponentPtr<TSimpleTCPClient> clients[2] = {MakeComponent<TSimpleTCPClient>(), MakeComponent<TSimpleTCPClient>()};
    std::vector<std::string> events[2];
    std::string trigger;
    int victim = -1;
};

TEST_F(StaleNotificationTest, OldConnectNotificationDoesNotCountForTheNewAttempt) {
    trigger = "connected";
    clients[0]->SetConnected(true);
    clients[1]->SetConnected(true);

    EXPECT_EQ(VictimEvents(), (std::vector<std::string>{"disconnected", "connected"}));
    EXPECT_TRUE(clients[0]->Connected() && clients[1]->Connected());
}

TEST_F(StaleNotificationTest, OldCloseNotificationDoesNotEndTheNewAttempt) {
    clients[0]->SetConnected(true);
    clients[1]->SetConnected(true);
    ASSERT_TRUE(RunUntil([&] { return clients[0]->Connected() && clients[1]->Connected(); }));
    UniqueFd one = listener.Accept();
    UniqueFd two = listener.Accept();
    ASSERT_TRUE(one.Valid() && two.Valid());

    trigger = "lost";
    // The server closes both connections at once.
    one.Reset();
    two.Reset();

    EXPECT_EQ(VictimEvents(), (std::vector<std::string>{"disconnected", "connected"}));
    ASSERT_GE(victim, 0);
    EXPECT_TRUE(clients[victim]->Connected());
}

}  // namespace
}  // namespace kestrune::testing
