// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/SendQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kestrune {
namespace {

// Tests SendQueue with a scripted socket that records what it was offered and what it took. The
// tests append bytes, run a round of SendWith and compare the socket's record with what Waiting
// still finds at the queue's front. The socket is passed through std::ref so that its record lands
// in the test's own object.
std::string Waiting(const SendQueue& queue) {
    return {queue.Front().begin(), queue.Front().end()};
}

// A socket that takes, per call, the next count of its script (capped at what it is offered).
struct ScriptedSocket {
    explicit ScriptedSocket(std::vector<int> script) : takes(std::move(script)) {}

    std::vector<int> takes;
    std::size_t next = 0;
    std::string received;
    std::vector<int> offers;

    int operator()(const char* data, int count) {
        offers.push_back(count);
        // The offer is recorded first, so a call beyond the script still shows in offers; it then
        // takes nothing.
        if (next == takes.size()) {
            return 0;
        }
        // A negative entry passes through min unchanged and plays a failed send.
        const int taken = std::min(takes[next++], count);
        if (taken > 0) {
            received.append(data, static_cast<std::size_t>(taken));
        }
        return taken;
    }
};

TEST(SendQueueTest, KeepsWhatTheSocketDidNotTakeInOrder) {
    struct Case {
        const char* name;
        std::vector<int> takes;
        std::string sent;
        std::string left;
        std::vector<int> offers;
    };
    // With chunks of 4, the second row takes abcd, then 1 of the 4 bytes offered. That short count
    // ends the round: the script's third entry stays unused and fghij remains.
    const std::vector<Case> cases = {
        {"all at once", {4, 4, 2}, "abcdefghij", "", {4, 4, 2}},
        {"short count ends the round", {4, 1, 4}, "abcde", "fghij", {4, 4}},
        {"full buffer", {0}, "", "abcdefghij", {4}},
        {"failure", {4, -1}, "abcd", "efghij", {4, 4}},
    };
    for (const Case& c : cases) {
        SendQueue queue;
        queue.Append(std::string_view("abcdefghij"));
        ScriptedSocket socket(c.takes);
        queue.SendWith(std::ref(socket), 4);
        EXPECT_EQ(socket.received, c.sent) << c.name;
        EXPECT_EQ(Waiting(queue), c.left) << c.name;
        EXPECT_EQ(socket.offers, c.offers) << c.name;
    }
}

TEST(SendQueueTest, BytesAppendedBetweenRoundsFollowTheOnesLeft) {
    // Large enough for the queue to compact its sent front meanwhile.
    const std::string first(1000, 'a');
    const std::string second(600, 'b');
    SendQueue queue;
    queue.Append(first);
    // The one offer of 1000 bytes is cut to 700, which leaves 300 for the next round.
    ScriptedSocket socket({700});
    queue.SendWith(std::ref(socket), 1000);
    queue.Append(second);
    EXPECT_EQ(Waiting(queue), std::string(300, 'a') + second);
    queue.Consume(queue.Size());
    EXPECT_TRUE(queue.Empty());
}

}  // namespace
}  // namespace kestrune
