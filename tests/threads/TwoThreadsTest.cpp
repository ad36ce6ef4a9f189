// SPDX-License-Identifier: MIT
// Each thread that runs a message loop has its own queue, hidden windows,
// timers and sockets. Two threads run their own clients against their own
// loopback servers at the same time; every event reaches the thread whose
// client it belongs to, with that client's bytes and nothing else.

#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <kestrune/net/NetworkTCP.h>
#include "tests/support/LoopbackListener.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PeerIo.h"

namespace kestrune {
namespace {

constexpr int kClientsPerThread = 3;
constexpr int kRounds = 200;

struct ThreadReport {
    std::vector<std::string> expected;
    std::vector<std::string> received;
    std::vector<SOCKET> sockets;
    int eventsOnOtherThreads = 0;
    bool connected = false;
    bool finished = false;
    std::string failure;
};

std::string Chunk(int thread, int client, int round) {
    char text[48];
    std::snprintf(text, sizeof text, "t%dc%dr%d;", thread, client, round);
    return text;
}

void RunClients(int thread, std::barrier<>& together, ThreadReport& report) {
    const std::thread::id self = std::this_thread::get_id();
    testing::LoopbackListener listener;
    std::vector<ComponentPtr<TSimpleTCPClient>> clients;
    std::vector<UniqueFd> peers;
    report.expected.assign(kClientsPerThread, {});
    report.received.assign(kClientsPerThread, {});
    int connected = 0;
    for (int i = 0; i < kClientsPerThread; ++i) {
        auto& client = clients.emplace_back(MakeComponent<TSimpleTCPClient>());
        const auto onThisThread = [&report, self] {
            if (std::this_thread::get_id() != self) {
                ++report.eventsOnOtherThreads;
            }
        };
        client->OnConnected = [&connected, onThisThread](TObject*) {
            onThisThread();
            ++connected;
        };
        client->OnRead = [&report, i, onThisThread](TObject*, TStream* stream) {
            onThisThread();
            std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
            stream->ReadBuffer(bytes.data(), stream->Size());
            report.received[static_cast<std::size_t>(i)] += bytes;
        };
        client->OnError = [&report, onThisThread](TObject*, int, int, const std::string& text) {
            onThisThread();
            report.failure = text;
        };
        client->SetHost("127.0.0.1");
        client->SetPort(static_cast<int>(listener.Port()));
        client->SetConnected(true);
        peers.push_back(listener.Accept());
    }
    report.connected = testing::RunUntil([&] { return connected == kClientsPerThread || !report.failure.empty(); });
    for (const auto& client : clients) {
        report.sockets.push_back(client->SocketHandle());
    }

    // Both threads send and receive at the same time from here on.
    together.arrive_and_wait();
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kClientsPerThread; ++i) {
            const std::string chunk = Chunk(thread, i, round);
            report.expected[static_cast<std::size_t>(i)] += chunk;
            EXPECT_TRUE(testing::SendAll(peers[static_cast<std::size_t>(i)].Get(), chunk, std::chrono::seconds(5)));
        }
        testing::DrainMessages();
    }
    report.finished = testing::RunUntil([&] { return report.received == report.expected || !report.failure.empty(); });
    together.arrive_and_wait();
    for (auto& client : clients) {
        client->SetConnected(false);
    }
}

TEST(TwoThreadsTest, EachThreadSeesOnlyItsOwnClientsEvents) {
    std::barrier together(2);
    ThreadReport reports[2];
    {
        std::jthread first([&] { RunClients(0, together, reports[0]); });
        std::jthread second([&] { RunClients(1, together, reports[1]); });
    }
    for (const ThreadReport& report : reports) {
        EXPECT_TRUE(report.connected);
        EXPECT_TRUE(report.finished);
        EXPECT_EQ(report.failure, "");
        EXPECT_EQ(report.eventsOnOtherThreads, 0);
        EXPECT_EQ(report.received, report.expected);
    }
    // One table of handles for the process: no handle is handed to both threads.
    for (const SOCKET s : reports[0].sockets) {
        for (const SOCKET other : reports[1].sockets) {
            EXPECT_NE(s, other);
        }
    }
}

}  // namespace
}  // namespace kestrune
