// SPDX-License-Identifier: MIT
// The client's way to its peer over real sockets: a name server of the test's
// own that answers slowly, never, or with both families; listeners on ::1 and
// 127.0.0.1; and one whose full accept queue drops new connections.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include <kestrune/net/NetworkTCP.h>
#include "net/Connector.h"
#include "platform/messages/UniqueFd.h"
#include "platform/resolver/AresLookup.h"
#include "platform/winsock/PosixNetwork.h"
#include "tests/net/TestDnsServer.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/OpenDescriptors.h"

namespace kestrune::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A listening socket on ::1 or 127.0.0.1 that accepts only when asked.
struct Listener {
    // Owns the socket, which is closed when the listener goes out of scope.
    UniqueFd fd;
    // The port really bound, in host byte order, also when the caller asked for 0.
    std::uint16_t port = 0;

    // A wantedPort of 0 lets the kernel choose a free port, which getsockname reads back at the
    // end. A second listener can then be given that number to share it on the other family.
    Listener(int family, std::uint16_t wantedPort, int backlog) : fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Large enough for either family. Zeroed, so that the fields not set below, such as the
        // IPv6 scope, are 0.
        sockaddr_storage storage{};
        socklen_t size = 0;
        if (family == AF_INET6) {
            auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
            address->sin6_family = AF_INET6;
            address->sin6_port = htons(wantedPort);
            address->sin6_addr = in6addr_loopback;
            size = sizeof *address;
        } else {
            auto* address = reinterpret_cast<sockaddr_in*>(&storage);
            address->sin_family = AF_INET;
            address->sin_port = htons(wantedPort);
            address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *address;
        }
        // EXPECT rather than ASSERT, because the fatal form returns from the function and can't be
        // used in a constructor. The size must be that of the chosen family; getsockname takes it
        // too and may write it back.
        EXPECT_EQ(::bind(fd.Get(), reinterpret_cast<sockaddr*>(&storage), size), 0);
        EXPECT_EQ(::listen(fd.Get(), backlog), 0);
        EXPECT_EQ(::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&storage), &size), 0);
        port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }

    // Whether a connection waits to be accepted.
    bool HasCaller() const {
        // A listening socket polls as readable once a finished connection stands in its queue. The
        // timeout of 0 makes this a look at the present state, so call it only after the client
        // has reported its connection.
        pollfd entry{fd.Get(), POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }
};

class ConnectLoopback : public ::testing::Test {
protected:
    ConnectLoopback() {
        // Three tries of 5 s keep a silent name pending past the ten seconds that the stall test
        // watches. Tests that need a quicker end call UseResolver again before connecting.
        UseResolver("timeout:5 attempts:3");
        client->OnConnected = [this](TObject*) {
            events.emplace_back("OnConnected");
            connectedAt = Clock::now();
        };
        client->OnDisconnected = [this](TObject*) {
            events.emplace_back("OnDisconnected");
        };
        // Gives strings such as "OnError(10060,Connection timed out)". The first integer is left
        // out, so the tests compare only the code and the text.
        client->OnError = [this](TObject*, int, int code, const std::string& text) {
            events.push_back("OnError(" + std::to_string(code) + "," + text + ")");
            failedAt = Clock::now();
        };
        client->SetAsyncLookup(true);
        // The thread's loop makes its own descriptors (its wait set, wake-up,
        // timer) when first used: they are there before the count is taken.
        SetTimer(loopWarmer.Window(), 1, 10);
        // The predicate never holds, so the loop runs for the full 20 ms, enough for the 10 ms
        // timer to fire once.
        RunUntil([] { return false; }, std::chrono::milliseconds(20));
        KillTimer(loopWarmer.Window(), 1);
        // Taken last, after everything that stays open for the whole test. The destructor compares
        // against this number.
        descriptors = OpenDescriptorCount();
    }

    // The order matters. The client goes first, taking its look-up, sockets and timers with it,
    // and the messages still queued are then delivered. The resolver is set back before its file
    // is removed, and only then are the counts compared. The name server and the warming window
    // are still alive at that point, as they were when the descriptors were first counted.
    ~ConnectLoopback() override {
        client.reset();
        DrainMessages();
        ConfigureResolver({});
        std::remove(resolvConf.c_str());
        EXPECT_EQ(PendingAresLookups(), 0u) << "a look-up was left behind";
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "a descriptor was left open";
        EXPECT_TRUE(handles.Unchanged()) << "a window or timer was left open";
    }

    // The file's options; `perTry` instead of its whole seconds.
    void UseResolver(const std::string& options, std::chrono::milliseconds perTry = {}) {
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the resolver is told to use it.
        std::ofstream(resolvConf) << "nameserver 127.0.0.1\noptions " << options << "\n";
        ConfigureResolver({resolvConf, names.Server(), perTry});
    }

    // Returns true as soon as one event is recorded and false if none comes within RunUntil's own
    // limit. The events must be empty beforehand: an old one would end the wait at once. The start
    // time is taken before SetConnected so that the look-up counts towards the measured time.
    bool Connect(const std::string& host, std::uint16_t port, TAddressFamily family) {
        client->SetHost(host);
        client->SetPort(port);
        client->SetAddressFamily(family);
        startedAt = Clock::now();
        client->SetConnected(true);
        return RunUntil([this] { return !events.empty(); });
    }

    static long Ms(Clock::duration duration) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    }

    // The process id keeps test processes that run side by side from overwriting each other's
    // file.
    const std::string resolvConf = ::testing::TempDir() + "kestrune-resolv-" + std::to_string(::getpid()) + ".conf";
    TestDnsServer names;
    // Exists only to own the timer that warms up the loop. It outlives the destructor's body, so
    // it is not mistaken for a leftover.
    TaskPoster loopWarmer;
    LiveHandleCounts handles;
    std::size_t descriptors = 0;
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    std::vector<std::string> events;
    // Set by Connect, OnConnected and OnError in turn. A later event overwrites the earlier time,
    // so a test that waits for two failures measures the second.
    Clock::time_point startedAt, connectedAt, failedAt;
};

TEST_F(ConnectLoopback, LoopKeepsTickingThroughATenSecondResolverStall) {
    // A silent entry takes the question and never answers it, which leaves the look-up pending.
    names.Add("stall.test", {.addresses = {}, .delay = {}, .silent = true});
    client->SetHost("stall.test");
    client->SetPort(7);
    startedAt = Clock::now();
    client->SetConnected(true);

    // A 10 ms timer of the thread's own, as a repainting window would have.
    std::vector<long> gaps;
    Clock::time_point lastTick = Clock::now();
    TaskPoster ticker;
    ticker.onTimer = [&] {
        const Clock::time_point now = Clock::now();
        gaps.push_back(Ms(now - lastTick));
        lastTick = now;
    };
    SetTimer(ticker.Window(), 1, 10);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    // The predicate ends the run after ten seconds; the twelve are only an upper limit should it
    // not.
    RunUntil([&] { return Clock::now() >= end; }, std::chrono::seconds(12));
    KillTimer(ticker.Window(), 1);

    // A resolver that held the thread would stop the ticks for its whole try
    // of 5 s. The scheduler of a busy machine alone delays ticks now and then
    // by some 100 ms (on a loaded two-core machine, one in a hundred by over
    // 50 ms), with or without a look-up, so the bound on the longest gap
    // leaves room for that and the typical gap carries the 50 ms.
    ASSERT_GT(gaps.size(), 100u);
    std::sort(gaps.begin(), gaps.end());
    // With 1000 gaps this is the sorted element 990. It is recorded for information and not
    // checked, because load on the machine can raise it.
    RecordProperty("tick_gap_p99_ms", static_cast<int>(gaps[gaps.size() * 99 / 100]));
    RecordProperty("tick_gap_longest_ms", static_cast<int>(gaps.back()));
    EXPECT_LT(gaps[gaps.size() / 2], 50) << "the loop was held";
    // Half of one 5 s try: a look-up that blocked the thread would leave a gap of about 5000 ms,
    // well beyond this bound.
    EXPECT_LT(gaps.back(), 2500) << "the loop was held";
    EXPECT_TRUE(events.empty()) << "the look-up has not given up yet";
    // Shows that a question really went out, so the ticks were measured against a live look-up.
    EXPECT_GE(names.QuestionsSeen(), 1);
    client->SetConnected(false);  // cancels it; the fixture checks nothing is left
    EXPECT_EQ(PendingAresLookups(), 0u);
}

TEST_F(ConnectLoopback, CancellingALookupByEachRouteLeavesNothingBehind) {
    names.Add("stall.test", {.addresses = {}, .delay = {}, .silent = true});
    names.Add("other.test", {.addresses = {}, .delay = {}, .silent = true});
    for (const char* route : {"Connected False", "Host changed", "freed"}) {
        SCOPED_TRACE(route);
        if (!client) {
            client = MakeComponent<TSimpleTCPClient>();
            client->SetAsyncLookup(true);
        }
        client->SetHost("stall.test");
        client->SetConnected(true);
        RunUntil([this] { return names.QuestionsSeen() > 0; }, std::chrono::milliseconds(500));
        EXPECT_EQ(PendingAresLookups(), 1u);
        if (std::string(route) == "Connected False") {
            client->SetConnected(false);
        } else if (std::string(route) == "Host changed") {
            // Allowed first, so that the host can be changed while the client is still connecting.
            // The change drops the look-up for the old host and starts one for the new, which is
            // why the count below stays at 1 and does not reach 2.
            client->SetAllowChangeHostAndPortOnConnection(true);
            client->SetHost("other.test");
            EXPECT_EQ(PendingAresLookups(), 1u) << "only the new host's look-up runs";
            client->SetConnected(false);
        } else {
            // Destroying the client in the middle of a look-up must cancel it, since no one would
            // be left to take the answer.
            client.reset();
        }
        EXPECT_EQ(PendingAresLookups(), 0u);
        events.clear();
    }
}

TEST_F(ConnectLoopback, SlowAnswerStillConnects) {
    // The listener never accepts. The kernel completes the handshake on its own and queues the
    // connection, which is all the client needs to report OnConnected.
    Listener listener(AF_INET, 0, 4);
    names.Add("slow.test", {.addresses = {"127.0.0.1"}, .delay = std::chrono::milliseconds(300), .silent = false});
    ASSERT_TRUE(Connect("slow.test", listener.port, afIPv4));
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
    // The 10 ms below the server's delay of 300 allow for rounding. There is no upper bound, as
    // only waiting for the answer matters here.
    EXPECT_GE(Ms(connectedAt - startedAt), 290);
}

TEST_F(ConnectLoopback, UnknownNameFailsWithTheResolversReason) {
    // The name was never added to the server. The socket code 10014 is the same for an unanswered
    // name in the next test, so the actual reason is found only in LastLookupError.
    ASSERT_TRUE(Connect("nowhere.test", 7, afAny));
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(10014,Bad address)"}));
    EXPECT_FALSE(client->LastLookupError().empty());
    client->SetTimerEnabled(false);
}

TEST_F(ConnectLoopback, UnansweredLookupEndsWhenTheSystemResolverWould) {
    // glibc gives the name up after two tries of a second each; c-ares 1.18
    // left alone reads neither option and waits 75 s.
    UseResolver("timeout:1 attempts:2");
    names.Add("stall.test", {.addresses = {}, .delay = {}, .silent = true});
    ASSERT_TRUE(Connect("stall.test", 7, afIPv4));
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(10014,Bad address)"}));
    EXPECT_EQ(client->LastLookupError(), "Timeout while contacting DNS servers");
    RecordProperty("failed_ms", static_cast<int>(Ms(failedAt - startedAt)));
    // Two tries of 1000 ms each make 2000.
    EXPECT_NEAR(static_cast<double>(Ms(failedAt - startedAt)), 2000.0, 150.0);
    // One question for each try, because a look-up limited to IPv4 asks for one family only.
    EXPECT_EQ(names.QuestionsSeen(), 2);
    client->SetTimerEnabled(false);
}

TEST_F(ConnectLoopback, LookupTriesAgainAfterEachTimeout) {
    constexpr std::chrono::milliseconds perTry(300);
    UseResolver("attempts:2", perTry);
    Listener listener(AF_INET, 0, 4);
    // One behaviour of the server, the last event it must lead to and the time of that event in
    // milliseconds from the start.
    struct Case {
        const char* server;
        TestDnsServer::Entry entry;
        const char* outcome;
        long atMs;
    };
    // With 300 ms for each try, silence ends at 300 + 300 = 600. A dropped first question is asked
    // again at 300 and answered at once. An answer delayed by 450 comes after the first timeout
    // but within the second try, so the client connects at 450.
    const std::vector<Case> cases = {
        {"never answers", {.addresses = {}, .delay = {}, .silent = true}, "OnError(10014,Bad address)", 600},
        {"answers the second try", {.addresses = {"127.0.0.1"}, .dropped = 1}, "OnConnected", 300},
        // The first question is answered late, after its timeout, and the
        // second (read as late) at once: c-ares 1.18 takes the late answer to
        // the first try, 1.34 the answer to the second, at the same moment.
        {"answers after the first timeout",
         {.addresses = {"127.0.0.1"}, .delay = std::chrono::milliseconds(450), .delayed = 1},
         "OnConnected",
         450},
    };
    int name = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.server);
        // A new name for each case, name1.test and so on, keeps the entry and the answers of one
        // case out of the next.
        const std::string host = "name" + std::to_string(++name) + ".test";
        names.Add(host, each.entry);
        events.clear();
        // The server's counter runs on through all cases, so each one measures the difference.
        const int asked = names.QuestionsSeen();
        ASSERT_TRUE(Connect(host, listener.port, afIPv4));
        // A failure records OnDisconnected before OnError, and a success records one event.
        // Comparing the last event covers both.
        EXPECT_EQ(events.back(), each.outcome);
        const Clock::time_point endedAt = events.back() == "OnConnected" ? connectedAt : failedAt;
        // The expected times lie 150 ms apart, so a tolerance of 120 still rejects a result that
        // arrives at the moment of a neighbouring case.
        EXPECT_NEAR(static_cast<double>(Ms(endedAt - startedAt)), static_cast<double>(each.atMs), 120.0);
        // A server that sleeps over its answer reads the second try late.
        RunUntil([&] { return names.QuestionsSeen() - asked >= 2; }, std::chrono::milliseconds(500));
        EXPECT_EQ(names.QuestionsSeen() - asked, 2) << "one question for each try";
        // Ends the connection or the pending retry, so that the next Connect starts a fresh
        // attempt.
        client->SetConnected(false);
    }
    client->SetTimerEnabled(false);
}

TEST_F(ConnectLoopback, ClientRetriesOnItsTimerAfterAnUnansweredLookup) {
    UseResolver("attempts:2", std::chrono::milliseconds(150));
    names.Add("stall.test", {.addresses = {}, .delay = {}, .silent = true});
    client->SetAutoReconnectInterval(200);
    ASSERT_TRUE(Connect("stall.test", 7, afIPv4));
    // Connect returns at the first event. Four events mean two complete failures, of two events
    // each.
    ASSERT_TRUE(RunUntil([this] { return events.size() >= 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(10014,Bad address)", "OnDisconnected",
                                                "OnError(10014,Bad address)"}));
    RecordProperty("second_failure_ms", static_cast<int>(Ms(failedAt - startedAt)));
    // Each attempt spends 2 x 150 = 300 ms on its tries, with the 200 ms interval between them:
    // 800 ms up to the second failure.
    EXPECT_NEAR(static_cast<double>(Ms(failedAt - startedAt)), 300 + 200 + 300, 150.0);
    EXPECT_GE(names.QuestionsSeen(), 4) << "the second attempt asked again";
    client->SetTimerEnabled(false);
}

TEST_F(ConnectLoopback, DeadlineEndsAStalledLookupWithoutHoldingTheThread) {
    names.Add("stall.test", {.addresses = {}, .delay = {}, .silent = true});
    // Asynchronous look-up is switched off on purpose: a connect timeout alone must be enough to
    // keep the look-up from holding the thread.
    client->SetAsyncLookup(false);
    constexpr int timeout = 1000;
    client->SetConnectTimeout(timeout);
    long longestGap = 0;
    Clock::time_point lastTick = Clock::now();
    TaskPoster ticker;
    ticker.onTimer = [&] {
        // Measures how long the loop went without a tick, while Connect below runs that same loop.
        longestGap = std::max(longestGap, Ms(Clock::now() - lastTick));
        lastTick = Clock::now();
    };
    SetTimer(ticker.Window(), 1, 10);
    ASSERT_TRUE(Connect("stall.test", 7, afIPv4));
    KillTimer(ticker.Window(), 1);
    // The code is 10060, from the deadline, and not the 10014 of a failed look-up. The deadline of
    // 1000 ms falls within the first 5 s try, so the resolver has not given up by then.
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(10060,Connection timed out)"}));
    RecordProperty("failed_ms", static_cast<int>(Ms(failedAt - startedAt)));
    RecordProperty("tick_gap_longest_ms", static_cast<int>(longestGap));
    EXPECT_NEAR(static_cast<double>(Ms(failedAt - startedAt)), timeout, 150.0);
    // A look-up that blocked until the deadline would show a gap near 1000 ms; half of that
    // separates the two cases clearly.
    EXPECT_LT(longestGap, timeout / 2) << "the look-up held the thread";
    client->SetTimerEnabled(false);
}

TEST_F(ConnectLoopback, HappyEyeballsFallsBackToIPv4WhenIPv6Refuses) {
    Listener version4(AF_INET, 0, 4);
    names.Add(
        "dual.test",
        {.addresses = {"::1", "127.0.0.1"}, .delay = {}, .silent = false});  // nothing listens on ::1 at that port
    ASSERT_TRUE(Connect("dual.test", version4.port, afAny));
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
    EXPECT_TRUE(version4.HasCaller());
    RecordProperty("connected_ms", static_cast<int>(Ms(connectedAt - startedAt)));
    // Finishing before the delay between attempts shows that the refusal on ::1 started the IPv4
    // attempt at once, without waiting for that delay.
    EXPECT_LT(Ms(connectedAt - startedAt), static_cast<long>(Connector::AttemptDelayMs));
}

TEST_F(ConnectLoopback, HappyEyeballsUsesIPv6WhenItListens) {
    Listener version6(AF_INET6, 0, 4);
    // Takes the number the kernel gave to the IPv6 listener, because the client tries both
    // addresses on one port.
    Listener version4(AF_INET, version6.port, 4);
    // The IPv4 address is listed first, yet the IPv6 one must be tried first. The order of the
    // answer does not decide.
    names.Add("dual.test", {.addresses = {"127.0.0.1", "::1"}, .delay = {}, .silent = false});
    ASSERT_TRUE(Connect("dual.test", version6.port, afAny));
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
    RecordProperty("connected_ms", static_cast<int>(Ms(connectedAt - startedAt)));
    EXPECT_TRUE(version6.HasCaller());
    // The IPv6 attempt succeeded before the IPv4 one was due, so the second listener must not even
    // see a connection.
    EXPECT_FALSE(version4.HasCaller());
}

// The IPv6 listener's full queue holds the first attempt pending, so the
// IPv4 one starts after the delay, wins, and the IPv6 one is closed.
TEST_F(ConnectLoopback, TraceOfARaceNamesTheWinnerAndTheClosedAttempt) {
    Listener full6(AF_INET6, 0, 0);
    Listener version4(AF_INET, full6.port, 4);
    // Keeps the filling sockets open until the test ends. Closing them early could make room in
    // the queue and let the IPv6 attempt through.
    std::vector<UniqueFd> fillers;
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, so that connect returns at once even for the socket whose SYN is dropped.
        // Its result is of no interest; the short sleep afterwards gives the queue time to fill.
        fillers.emplace_back(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(full6.port);
        address.sin6_addr = in6addr_loopback;
        ::connect(fillers.back().Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ::usleep(50'000);
    std::vector<std::string> lines;
    client->OnTrace = [&](TObject*, const std::string& text) {
        lines.push_back(text);
    };
    names.Add("dual.test", {.addresses = {"::1", "127.0.0.1"}, .delay = {}, .silent = false});
    ASSERT_TRUE(Connect("dual.test", full6.port, afAny));
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
    const std::string port = std::to_string(full6.port);
    // The full order of a race: the look-up with both addresses, the two attempts in turn, the
    // winner with the number of attempts closed, and last the connection itself.
    EXPECT_EQ(lines, (std::vector<std::string>{"look-up dual.test: 2 addresses: ::1, 127.0.0.1",
                                               "attempt to ::1 port " + port, "attempt to 127.0.0.1 port " + port,
                                               "race won by 127.0.0.1 port " + port + ", 1 other attempt closed",
                                               "connected to 127.0.0.1 port " + port}));
    // The reverse of the refusal test: a pending IPv6 attempt gives no sign of failure, so the
    // IPv4 one has to wait out the full delay.
    EXPECT_GE(Ms(connectedAt - startedAt), static_cast<long>(Connector::AttemptDelayMs));
}

TEST_F(ConnectLoopback, IPv6LiteralConnects) {
    Listener version6(AF_INET6, 0, 4);
    // The bracketed form is the one used in URLs; both spellings must reach the same listener.
    for (const char* host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        // Needed because Connect would take the event of the previous round for a new one.
        events.clear();
        ASSERT_TRUE(Connect(host, version6.port, afIPv6));
        EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
        client->SetConnected(false);
    }
}

TEST_F(ConnectLoopback, DeadlineAgainstDroppedSynsFailsOnTime) {
    // Linux drops a SYN while the accept queue is full (backlog 0 holds one),
    // so the attempt neither connects nor is refused.
    Listener full(AF_INET, 0, 0);
    std::vector<UniqueFd> fillers;
    // One connection fills the queue; the second makes sure that it is full before the client
    // tries.
    for (int i = 0; i < 2; ++i) {
        fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(full.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fillers.back().Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ::usleep(50'000);
    // Shorter than the second or so after which Linux first repeats an unanswered SYN, so the
    // attempt is still waiting for its first reply when the deadline ends it.
    constexpr int timeout = 400;
    client->SetConnectTimeout(timeout);
    // An address literal needs no look-up, so the whole 400 ms falls on the connection attempt.
    ASSERT_TRUE(Connect("127.0.0.1", full.port, afIPv4));
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnError(10060,Connection timed out)"}));
    RecordProperty("failed_ms", static_cast<int>(Ms(failedAt - startedAt)));
    EXPECT_NEAR(static_cast<double>(Ms(failedAt - startedAt)), timeout, 50.0);
    client->SetTimerEnabled(false);
}

}  // namespace
}  // namespace kestrune::testing
