// SPDX-License-Identifier: MIT
// A socket may be closed on any thread, also while the loop of the thread
// that owns it is busy receiving for it: that loop may be handing the socket
// an event, or bytes its ring received, at that very moment. It must neither
// touch the socket once it is gone nor hold the connection open after it.
//
// Run it for longer (under the thread sanitizer in CI) with
// KESTRUNE_STRESS_SECONDS.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include <kestrune/winsock/Winsock.h>
#include "tests/support/LoopbackListener.h"
#include "tests/support/MessageLoop.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr int kSockets = 16;
constexpr UINT kSocketMessage = 0x0401;

std::chrono::seconds StressDuration() {
    const char* setting = std::getenv("KESTRUNE_STRESS_SECONDS");
    return std::chrono::seconds(setting != nullptr ? std::atoi(setting) : 2);
}

// What a peer sees of its connection's end within `wait`: false when nothing
// (bytes sent before the end are skipped).
bool PeerSeesEnd(int peer, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{peer, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1) {
            return false;
        }
        char bytes[256];
        if (::recv(peer, bytes, sizeof bytes, MSG_DONTWAIT) <= 0) {
            return true;
        }
    }
}

// The owner's side of one round: its sockets, connected and registered,
// receiving in its loop until the round is over.
struct Owner {
    std::promise<std::array<SOCKET, kSockets>> handles;
    std::promise<std::vector<UniqueFd>> peers;
    std::atomic<bool> done{false};
    std::atomic<int> bytesRead{0};
    bool loopFinished = false;

    void Run(testing::LoopbackListener& listener) {
        const HWND window = AllocateHWnd([this](TMessage& message) {
            if (message.Msg != kSocketMessage || WSAGetSelectEvent(message.LParam) != FD_READ) {
                return;
            }
            char bytes[64];
            const int received = recv(static_cast<SOCKET>(message.WParam), bytes, sizeof bytes, 0);
            if (received > 0) {
                bytesRead.fetch_add(received, std::memory_order_relaxed);
            }
        });
        SetTimer(window, 1, 10);  // so that the loop notices when the round is over
        std::array<SOCKET, kSockets> sockets{};
        std::vector<UniqueFd> accepted;
        sockaddr_in_ address{};
        address.sin_family = AF_INET_;
        address.sin_port = htons(listener.Port());
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        for (SOCKET& s : sockets) {
            s = socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
            WSAAsyncSelect(s, window, kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE);
            connect(s, &address, sizeof address);
            accepted.push_back(listener.Accept());
        }
        handles.set_value(sockets);
        peers.set_value(std::move(accepted));
        loopFinished = testing::RunUntil([this] { return done.load(); }, 30s);
        DeallocateHWnd(window);
    }
};

TEST(CrossThreadCloseTest, SocketsClosedWhileTheirLoopReceivesForThem) {
    testing::LoopbackListener listener;
    const auto end = std::chrono::steady_clock::now() + StressDuration();
    int rounds = 0;
    do {
        Owner owner;
        std::jthread ownerThread([&] { owner.Run(listener); });
        const std::array<SOCKET, kSockets> sockets = owner.handles.get_future().get();
        const std::vector<UniqueFd> peers = owner.peers.get_future().get();

        // A steady trickle to every socket while another thread closes them
        // one by one.
        std::atomic<bool> closing{true};
        std::jthread trickle([&] {
            while (closing.load()) {
                for (const UniqueFd& peer : peers) {
                    ::send(peer.Get(), "abc", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                std::this_thread::sleep_for(50us);
            }
        });
        std::jthread closer([&] {
            std::this_thread::sleep_for(1ms);
            for (const SOCKET s : sockets) {
                EXPECT_EQ(closesocket(s), 0);
                std::this_thread::sleep_for(200us);
            }
            closing = false;
        });
        closer.join();
        trickle.join();
        for (const UniqueFd& peer : peers) {
            EXPECT_TRUE(PeerSeesEnd(peer.Get(), 2s));
        }
        owner.done = true;
        ownerThread.join();
        ASSERT_TRUE(owner.loopFinished);
        ++rounds;
    } while (std::chrono::steady_clock::now() < end && !::testing::Test::HasFailure());
    RecordProperty("rounds", rounds);
}

}  // namespace
}  // namespace kestrune
