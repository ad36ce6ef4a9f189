// SPDX-License-Identifier: MIT
// A peer that vanishes without a word, found by keepalive or by the user
// timeout, and a live peer that stops reading, also ended by the user
// timeout. The loopback link is taken down in a network namespace of the
// test's own: a child process enters one (which needs root; without it the
// test is skipped), runs the client on a thread of its own (the parent's
// loop must not be shared across fork) and writes what it saw to a pipe.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include <kestrune/net/NetworkTCP.h>
#include "tests/support/LoopbackListener.h"
#include "tests/support/MessageLoop.h"

namespace kestrune::testing {
namespace {

constexpr int kSkipped = 77;

bool SetLoopbackUp(bool up) {
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool done = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    if (done) {
        request.ifr_flags = static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
        done = ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(control);
    return done;
}

struct Detection {
    std::string events;  // the events after the link went down, in order
    long long elapsedMs = -1;
};

// Connects a client that `configure` has set up, takes the link down, lets
// `afterDown` act, and waits for the client's error.
Detection RunUntilFoundDead(const std::function<void(TSimpleTCPClient&)>& configure,
                            const std::function<void(TSimpleTCPClient&)>& afterDown) {
    Detection result;
    LoopbackListener listener;
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    bool failed = false;
    client->OnDisconnected = [&](TObject*) {
        result.events += "OnDisconnected ";
    };
    client->OnConnectionLost = [&](TObject*) {
        result.events += "OnConnectionLost ";
    };
    client->OnError = [&](TObject*, int, int code, const std::string& text) {
        result.events += "OnError(" + std::to_string(code) + "," + text + ")";
        failed = true;
    };
    client->SetHost("127.0.0.1");
    client->SetPort(listener.Port());
    configure(*client);
    client->SetConnected(true);
    if (!RunUntil([&] { return client->Connected(); })) {
        result.events = "never connected";
        return result;
    }
    UniqueFd peer = listener.Accept();
    if (!SetLoopbackUp(false)) {
        result.events = "link stays up";
        return result;
    }
    const auto down = std::chrono::steady_clock::now();
    afterDown(*client);
    RunUntil([&] { return failed; }, std::chrono::seconds(30));
    result.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - down).count();
    SetLoopbackUp(true);
    return result;
}

// Runs `scenario` in a child process inside a network namespace of its own
// and hands back what it wrote; nullopt-like "skip" when no namespace could
// be had.
std::string InOwnNetwork(const std::function<std::string()>& scenario) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::unshare(CLONE_NEWNET) != 0 || !SetLoopbackUp(true)) {
            ::_exit(kSkipped);
        }
        std::string report;
        std::thread worker([&] { report = scenario(); });
        worker.join();
        const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipped) {
        return "skip";
    }
    return report;
}

std::string Describe(const Detection& detection) {
    return detection.events + " after " + std::to_string(detection.elapsedMs) + " ms";
}

const std::string kFoundDead = "OnDisconnected OnConnectionLost OnError(10060,Connection timed out)";

TEST(DeadPeer, KeepaliveFindsAnIdlePeerGone) {
    // Idle 1 s, then 2 probes 1 s apart: dead after about 3 s.
    const std::string report = InOwnNetwork([] {
        return Describe(RunUntilFoundDead(
            [](TSimpleTCPClient& client) {
                client.SetKeepAliveTime(1);
                client.SetKeepAliveInterval(1);
                client.SetKeepAliveCount(2);
            },
            [](TSimpleTCPClient&) {}));
    });
    if (report == "skip") {
        GTEST_SKIP() << "no network namespace of our own (needs root)";
    }
    RecordProperty("detection", report);
    const auto at = report.find(" after ");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_EQ(report.substr(0, at), kFoundDead);
    EXPECT_LE(std::stoll(report.substr(at + 7)), 1000 + 1000 * 2 + 1000) << report;
    std::cout << "keepalive 1+1x2 s: " << report << "\n";
}

TEST(DeadPeer, UserTimeoutFindsAPeerThatStopsAcknowledging) {
    const std::string report = InOwnNetwork([] {
        return Describe(RunUntilFoundDead([](TSimpleTCPClient& client) { client.SetUserTimeout(1500); },
                                          [](TSimpleTCPClient& client) {
                                              const std::string bytes(1000, 'x');
                                              client.SendBuf(bytes.data(), static_cast<int>(bytes.size()));
                                          }));
    });
    if (report == "skip") {
        GTEST_SKIP() << "no network namespace of our own (needs root)";
    }
    const auto at = report.find(" after ");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_EQ(report.substr(0, at), kFoundDead);
    EXPECT_LE(std::stoll(report.substr(at + 7)), 1500 + 1000) << report;
    std::cout << "user timeout 1500 ms: " << report << "\n";
}

TEST(DeadPeer, UserTimeoutEndsAConnectionWhosePeerStopsReading) {
    // The peer acknowledges every byte but reads none: once its window is
    // shut, Linux counts the zero-window probes it answers against the user
    // timeout, as if they had gone unanswered.
    constexpr int userTimeout = 1000;
    LoopbackListener listener(0, 4096);
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    std::string events;
    client->OnDisconnected = [&](TObject*) {
        events += "OnDisconnected ";
    };
    client->OnConnectionLost = [&](TObject*) {
        events += "OnConnectionLost ";
    };
    client->OnError = [&](TObject*, int, int code, const std::string& text) {
        events += "OnError(" + std::to_string(code) + "," + text + ")";
    };
    client->SetUserTimeout(userTimeout);
    client->SetHost("127.0.0.1");
    client->SetPort(listener.Port());
    client->SetConnected(true);
    ASSERT_TRUE(RunUntil([&] { return client->Connected(); }));
    const UniqueFd peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());

    // Until the socket takes no more: the peer's window and the client's
    // send buffer are full.
    const std::string chunk(64 * 1024, 'x');
    const auto started = std::chrono::steady_clock::now();
    while (events.empty() &&
           client->SendBuf(chunk.data(), static_cast<int>(chunk.size())) == static_cast<int>(chunk.size())) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the socket never filled";
    }
    const auto full = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return !events.empty(); }, std::chrono::seconds(10))) << "never lost";
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - full).count();
    RecordProperty("lost_ms", static_cast<int>(elapsedMs));
    EXPECT_EQ(events, kFoundDead);
    EXPECT_GE(elapsedMs, userTimeout - 200);
    EXPECT_LE(elapsedMs, userTimeout + 1500);
    std::cout << "user timeout " << userTimeout << " ms, peer not reading: lost after " << elapsedMs << " ms\n";
}

}  // namespace
}  // namespace kestrune::testing
