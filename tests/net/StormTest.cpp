// SPDX-License-Identifier: MIT
// A server that accepts and closes at once, as one at its connection limit
// does, and one whose accept queue is full: the reconnecting client neither
// storms it once pacing is on nor falls silent with the defaults.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include <kestrune/net/NetworkTCP.h>
#include "platform/messages/UniqueFd.h"
#include "tests/support/MessageLoop.h"

namespace kestrune::testing {
namespace {

// A listener on 127.0.0.1 with the given accept queue, in plain POSIX calls.
UniqueFd Listen(int backlog, std::uint16_t& port) {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = (::htonl)(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener.Valid() || ::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.Get(), backlog) != 0 ||
        ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return UniqueFd();
    }
    port = (::ntohs)(address.sin_port);
    return listener;
}

// Accepts every connection and closes it at once, on a thread of its own.
class AcceptAndClose {
public:
    AcceptAndClose() : listener_(Listen(128, port_)), thread_([this] { Serve(); }) {}
    ~AcceptAndClose() {
        stop_ = true;
        thread_.join();
    }
    std::uint16_t Port() const { return port_; }
    int Accepted() const { return accepted_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd entry{listener_.Get(), POLLIN, 0};
            if (::poll(&entry, 1, 20) == 1) {
                UniqueFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
                accepted_ += connection.Valid() ? 1 : 0;
            }
        }
    }

    std::uint16_t port_ = 0;
    UniqueFd listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

class StormTest : public ::testing::Test {
protected:
    StormTest() {
        client->OnConnected = [this](TObject*) {
            ++connected;
            Heard();
        };
        client->OnConnectionLost = [this](TObject*) {
            ++lost;
            Heard();
        };
        client->OnError = [this](TObject*, int, int code, const std::string&) {
            ++errors;
            lastError = code;
            Heard();
        };
        client->SetHost("127.0.0.1");
        client->SetAutoReconnect(true);
    }

    void Heard() {
        const auto now = std::chrono::steady_clock::now();
        longestSilence = std::max(longestSilence, now - lastHeard);
        lastHeard = now;
    }

    // Runs the loop for `duration`; returns the connections per second.
    double RunFor(std::chrono::milliseconds duration) {
        const auto start = std::chrono::steady_clock::now();
        lastHeard = start;
        RunUntil([] { return false; }, duration);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        return connected / spent.count();
    }

    LiveHandleCounts handles;
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    int connected = 0;
    int lost = 0;
    int errors = 0;
    int lastError = 0;
    std::chrono::steady_clock::time_point lastHeard;
    std::chrono::steady_clock::duration longestSilence{};
};

// Every default: thousands of cycles a second, each one reported, and the
// client still at it at the end.
TEST_F(StormTest, DefaultsReportEveryCycleAndKeepTrying) {
    AcceptAndClose server;
    client->SetPort(server.Port());
    client->SetConnected(true);
    const double rate = RunFor(2s);
    std::cout << "defaults: " << rate << " connections/s, " << errors << " errors\n";
    EXPECT_GT(connected, 50);
    EXPECT_EQ(lost, connected - (client->Connected() ? 1 : 0)) << "every connection ended with a report";
    EXPECT_TRUE(client->SocketActive() || client->TimerEnabled()) << "the client stopped trying";
    if (!client->TimerEnabled()) {
        EXPECT_LT(longestSilence, 1s) << "an attempt hung without a word";
    }
}

TEST_F(StormTest, PacingAllowsAHandfulOfAttemptsASecond) {
    AcceptAndClose server;
    client->SetPort(server.Port());
    client->SetReconnectDelay(200);
    client->SetAutoReconnectMaxInterval(1000);
    client->SetConnected(true);
    const double rate = RunFor(3s);
    std::cout << "paced 200 ms, capped at 1 s: " << rate << " connections/s\n";
    EXPECT_GE(connected, 3) << "still reconnecting";
    EXPECT_LE(rate, 5.0);
    EXPECT_EQ(errors, 0);
}

// A server whose accept queue is full drops the client's SYN: the attempt
// pends, with no word, until the kernel gives up after about two minutes. A
// user timeout bounds it, and the failure is reported and retried.
TEST_F(StormTest, FullAcceptQueueEndsWithinTheUserTimeout) {
    std::uint16_t port = 0;
    const UniqueFd listener = Listen(0, port);
    ASSERT_TRUE(listener.Valid());
    UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = (::htonl)(INADDR_LOOPBACK);
    address.sin_port = (::htons)(port);
    ASSERT_EQ(::connect(filler.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    client->SetAutoReconnect(false);
    client->SetUserTimeout(1000);
    client->SetPort(port);
    const auto start = std::chrono::steady_clock::now();
    client->SetConnected(true);
    ASSERT_TRUE(RunUntil([&] { return errors > 0; }, 10s));
    const auto spent = std::chrono::steady_clock::now() - start;
    std::cout << "full accept queue, user timeout 1000 ms: failed after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms\n";
    EXPECT_EQ(lastError, WSAETIMEDOUT);
    EXPECT_LT(spent, 2s);
    EXPECT_TRUE(client->TimerEnabled()) << "the attempt is retried";
    EXPECT_EQ(connected, 0);
}

}  // namespace
}  // namespace kestrune::testing
