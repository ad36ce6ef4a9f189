// SPDX-License-Identifier: MIT
// ReceiveTimeout over real loopback connections: a server process stopped
// with SIGSTOP (its kernel still acknowledges, and still completes the
// handshakes of new connections from the listening socket's backlog) is
// found within the limit and reconnected through the retry schedule once it
// runs again; a connection that receives steadily is never lost.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include <kestrune/net/NetworkTCP.h>
#include "tests/support/MessageLoop.h"

namespace {

// Outside the library's namespace, whose socket layer has byte-order calls
// of its own.
in_addr_t LoopbackAddress() {
    return htonl(INADDR_LOOPBACK);
}
std::uint16_t HostPort(in_port_t port) {
    return ntohs(port);
}

}  // namespace

namespace kestrune::testing {
namespace {

using Clock = std::chrono::steady_clock;

long long MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// How late a loss may come after the limit: a tenth of it, and more under
// valgrind, whose loop runs many times slower.
int Slack(int limitMs) {
    return RUNNING_ON_VALGRIND ? limitMs : limitMs / 10;
}

// A server in a child process that sends every connection it accepted
// `beatBytes` every `periodMs` and discards what it reads. The child makes only
// system calls (no allocation after the fork), and dies with the test.
class HeartbeatServer {
public:
    static constexpr int MaxConnections = 64;
    static constexpr int MaxBeatBytes = 4096;

    HeartbeatServer(int periodMs, int beatBytes) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = LoopbackAddress();
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, MaxConnections) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = HostPort(address.sin_port);
        const pid_t parent = ::getpid();
        child_ = ::fork();
        if (child_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(0);
            }
            Serve(periodMs, std::min(beatBytes, MaxBeatBytes));
        }
    }
    ~HeartbeatServer() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    HeartbeatServer(const HeartbeatServer&) = delete;
    HeartbeatServer& operator=(const HeartbeatServer&) = delete;

    bool Running() const { return child_ > 0 && port_ != 0; }
    std::uint16_t Port() const { return port_; }
    // Only ever the child: kill() of 0 or -1 would reach the test's whole
    // process group, or every process.
    void Stop() {
        if (child_ > 0) {
            ::kill(child_, SIGSTOP);
        }
    }
    void Continue() {
        if (child_ > 0) {
            ::kill(child_, SIGCONT);
        }
    }

private:
    [[noreturn]] void Serve(int periodMs, int beatBytes) {
        pollfd fds[MaxConnections + 1];
        int count = 0;
        fds[count++] = {listener_, POLLIN, 0};
        for (;;) {
            ::poll(fds, static_cast<nfds_t>(count), periodMs);
            for (int fd;
                 count <= MaxConnections && (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                fds[count++] = {fd, POLLIN, 0};
            }
            char discard[512];
            char beat[MaxBeatBytes];
            std::memset(beat, 'h', sizeof beat);
            for (int i = 1; i < count;) {
                const bool closed =
                    (fds[i].revents & POLLIN) != 0 && ::recv(fds[i].fd, discard, sizeof discard, 0) <= 0;
                const bool failed =
                    ::send(fds[i].fd, beat, static_cast<std::size_t>(beatBytes), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                    errno != EAGAIN;
                const bool gone = closed || failed;
                if (gone) {
                    ::close(fds[i].fd);
                    fds[i] = fds[--count];
                } else {
                    fds[i++].revents = 0;
                }
            }
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    pid_t child_ = -1;
};

// What the test sees of the client, with the moments it matters when.
struct Watch {
    std::vector<std::string> events;
    std::vector<int> delays;  // OnReconnecting's, in order
    Clock::time_point lastReceived{};
    Clock::time_point connectedAt{};
    std::vector<long long> quietBeforeLoss;  // ms from the last byte (or the connect) to each loss
    std::uint64_t received = 0;
    int losses = 0;

    void Attach(TSimpleTCPClient& client) {
        client.OnConnected = [this](TObject*) {
            events.push_back("OnConnected");
            connectedAt = lastReceived = Clock::now();
        };
        client.OnDisconnected = [this](TObject*) {
            events.push_back("OnDisconnected");
        };
        client.OnConnectionLost = [this](TObject*) {
            events.push_back("OnConnectionLost");
            quietBeforeLoss.push_back(MsBetween(lastReceived, Clock::now()));
            ++losses;
        };
        client.OnError = [this](TObject*, int, int code, const std::string& text) {
            events.push_back("OnError(" + std::to_string(code) + "," + text + ")");
        };
        client.OnReconnecting = [this](TObject*, int attempt, int delayMs) {
            events.push_back("OnReconnecting(" + std::to_string(attempt) + "," + std::to_string(delayMs) + ")");
            delays.push_back(delayMs);
        };
        client.OnRead = [this](TObject*, TStream* stream) {
            received += static_cast<std::uint64_t>(stream->Size());
            lastReceived = Clock::now();
        };
    }
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + " ";
    }
    return text;
}

class ReceiveTimeoutLoopback : public ::testing::Test {
protected:
    // Connects the watched client to `server` with `limitMs`, once
    // `configure` has set the rest.
    void Connect(const HeartbeatServer& server, int limitMs,
                 const std::function<void(TSimpleTCPClient&)>& configure = nullptr) {
        ASSERT_TRUE(server.Running());
        watch.Attach(*client);
        client->SetHost("127.0.0.1");
        client->SetPort(server.Port());
        client->SetReceiveTimeout(limitMs);
        if (configure) {
            configure(*client);
        }
        client->SetConnected(true);
        ASSERT_TRUE(RunUntil([&] { return client->Connected(); }));
    }

    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    Watch watch;
};

TEST_F(ReceiveTimeoutLoopback, AStoppedServerIsLostThenReconnectedThroughTheSchedule) {
    constexpr int limitMs = 500;
    HeartbeatServer server(20, 1);
    ASSERT_NO_FATAL_FAILURE(Connect(server, limitMs, [](TSimpleTCPClient& c) {
        c.SetAutoReconnect(true);
        c.SetReconnectDelay(100);
        c.SetAutoReconnectMaxInterval(400);
        c.SetConnectTimeout(2000);
    }));

    // Heartbeats keep it for four times the limit, and past ShortConnectionMs.
    const auto connected = Clock::now();
    RunUntil([] { return false; }, std::chrono::milliseconds(4 * limitMs + 200));
    ASSERT_EQ(watch.losses, 0) << Joined(watch.events);
    ASSERT_GT(watch.received, 50u);
    const long long livedMs = MsBetween(connected, Clock::now());

    // Stopped: the first connection is lost; the next ones, which the
    // stopped server's backlog still completes, are lost in turn, each
    // after a longer wait since they lived too short to count as successes.
    watch.events.clear();
    server.Stop();
    const auto stopped = Clock::now();
    ASSERT_TRUE(RunUntil([&] { return watch.losses == 1; }, std::chrono::seconds(5))) << Joined(watch.events);
    const long long firstLossMs = MsBetween(stopped, Clock::now());
    EXPECT_EQ(std::vector<std::string>(watch.events.begin(), watch.events.begin() + 4),
              (std::vector<std::string>{"OnDisconnected", "OnConnectionLost", "OnError(10060,Connection timed out)",
                                        "OnReconnecting(1,100)"}));
    ASSERT_TRUE(RunUntil([&] { return watch.losses == 4; }, std::chrono::seconds(10))) << Joined(watch.events);
    EXPECT_EQ(watch.delays, (std::vector<int>{100, 100, 200, 400}));
    for (const long long quiet : watch.quietBeforeLoss) {
        EXPECT_GE(quiet, limitMs - 5);
        EXPECT_LE(quiet, limitMs + Slack(limitMs)) << "each loss within the limit and a tenth";
    }

    // Running again: the connection that stands, or the next one, receives
    // and stays.
    server.Continue();
    const auto continued = Clock::now();
    const int lossesBefore = watch.losses;
    const std::uint64_t receivedBefore = watch.received;
    ASSERT_TRUE(
        RunUntil([&] { return client->Connected() && watch.received > receivedBefore; }, std::chrono::seconds(5)))
        << Joined(watch.events);
    const long long backMs = MsBetween(continued, Clock::now());
    const int lossesAfterContinue = watch.losses - lossesBefore;
    RunUntil([] { return false; }, std::chrono::milliseconds(3 * limitMs));
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(watch.losses - lossesBefore, lossesAfterContinue) << "lost again after it received";
    EXPECT_GT(MsBetween(watch.connectedAt, Clock::now()), 3 * limitMs - 50) << Joined(watch.events);

    std::string quiet;
    for (const long long ms : watch.quietBeforeLoss) {
        quiet += std::to_string(ms) + " ";
    }
    RecordProperty("quiet_before_loss_ms", quiet);
    std::cout << "ReceiveTimeout " << limitMs << " ms: first connection lived " << livedMs << " ms; lost "
              << firstLossMs << " ms after SIGSTOP; quiet before each loss: " << quiet << "ms; retry waits";
    for (const int delay : watch.delays) {
        std::cout << " " << delay;
    }
    std::cout << " ms; receiving again " << backMs << " ms after SIGCONT\n";
}

// The sender is a process of its own, so that it keeps its pace under
// valgrind too, which runs a process's threads one at a time.
TEST_F(ReceiveTimeoutLoopback, ASteadyTransferLongerThanTheLimitIsNotLost) {
    constexpr int limitMs = 200;
    constexpr int transferMs = 1500;
    HeartbeatServer server(10, 4096);
    ASSERT_NO_FATAL_FAILURE(Connect(server, limitMs));

    RunUntil([&] { return watch.losses > 0; }, std::chrono::milliseconds(transferMs));
    EXPECT_EQ(watch.losses, 0) << Joined(watch.events);
    EXPECT_TRUE(client->Connected());
    EXPECT_GT(watch.received, 64u * 4096u) << "not a steady transfer";
    std::cout << "ReceiveTimeout " << limitMs << " ms, " << watch.received << " bytes over " << transferMs
              << " ms: not lost\n";
}

}  // namespace
}  // namespace kestrune::testing
