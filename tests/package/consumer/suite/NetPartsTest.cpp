// SPDX-License-Identifier: MIT
// The parts that a client holds and a program may use on their own: the
// retry schedule, the send queue, the connection options and the timer
// component.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kestrune/net/ConnectionOptions.h>
#include <kestrune/net/KestruneTimerComponent.h>
#include <kestrune/net/ReconnectSchedule.h>
#include <kestrune/net/SendQueue.h>
#include <kestrune/testing/FakeSocketApi.h>
#include <kestrune/testing/TimerWindow.h>

#include "Loop.h"

namespace {

TEST(ReconnectSchedule, DoublesUpToItsCapAndDrawsWithinItsJitter) {
    kestrune::ReconnectSchedule schedule(1);
    EXPECT_EQ(schedule.NextDelayMs(100), 100);  // no cap: every period is the base
    EXPECT_EQ(schedule.NextDelayMs(100), 100);
    schedule.SetMaxIntervalMs(350);
    EXPECT_EQ(schedule.MaxIntervalMs(), 350);
    struct Row {
        std::int32_t failures;
        std::int32_t doubled;
    };
    // The base doubles with each failure after the first: 100, 200, then 400 cut to 350. The row
    // with 40 failures shows that a count whose doubling would not fit 32 bits still gives the
    // cap.
    for (const Row row : {Row{1, 100}, Row{2, 200}, Row{3, 350}, Row{40, 350}}) {
        EXPECT_EQ(schedule.DoubledMs(100, row.failures), row.doubled) << row.failures;
    }
    // A negative cap becomes 0, which stands for no cap. Jitter above 100 percent is likewise cut
    // to 100.
    schedule.SetMaxIntervalMs(-1);
    EXPECT_EQ(schedule.MaxIntervalMs(), 0);

    schedule.SetMaxIntervalMs(1000);
    schedule.SetJitterPercent(250);
    EXPECT_EQ(schedule.JitterPercent(), 100);
    schedule.SetJitterPercent(20);
    schedule.Reset();
    EXPECT_EQ(schedule.Failures(), 0);
    schedule.Seed(42);
    std::vector<std::int32_t> drawn;
    for (int i = 0; i < 4; ++i) {
        drawn.push_back(schedule.NextDelayMs(100));
    }
    EXPECT_EQ(schedule.Failures(), 4);
    // The periods before jitter are 100, 200, 400 and 800, and these are their values less 20
    // percent. The upper bound, low * 3 / 2, is the value plus 20 percent: 80 gives 120, and 640
    // gives 960, still under the cap of 1000.
    const std::int32_t low[] = {80, 160, 320, 640};
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_GE(drawn[i], low[i]);
        EXPECT_LE(drawn[i], low[i] * 3 / 2);
    }
    // Both calls are needed: Seed repeats the random draws and Reset returns to the base period.
    schedule.Seed(42);
    schedule.Reset();
    EXPECT_EQ(schedule.DelayMs(100), drawn[0]);  // the same seed, the same first period
    EXPECT_EQ(schedule.Failures(), 0);           // and no failure counted
}

TEST(SendQueue, KeepsUpToItsLimitAndDrainsInOrder) {
    kestrune::SendQueue queue;
    EXPECT_TRUE(queue.Empty());
    // The last argument limits the whole queue, not one call. Four of six bytes fit under 4, then
    // one more under 5, and a limit of 0 takes none.
    EXPECT_EQ(queue.Append("abcdef", 6, 4), 4u);
    EXPECT_EQ(queue.Append("gh", 2, 5), 1u);
    EXPECT_EQ(queue.Append("x", 1, 0), 0u);
    EXPECT_EQ(queue.Size(), 5u);
    std::string sent;
    int room = 2;
    // Stands in for a socket with limited room: it takes what fits and returns 0 once full.
    const auto send = [&](const char* bytes, int count) {
        const int taken = std::min(count, room);
        sent.append(bytes, static_cast<std::size_t>(taken));
        room -= taken;
        return taken;
    };
    // Leftover bytes are no failure. "cdg" stays queued and goes out in order on the next drain.
    EXPECT_TRUE(queue.Drain(send));  // the socket is full after two bytes
    EXPECT_EQ(sent, "ab");
    room = 100;
    EXPECT_TRUE(queue.Drain(send));
    EXPECT_EQ(sent, "abcdg");
    EXPECT_TRUE(queue.Empty());
    queue.Append("yz", 2, 10);
    // A negative return makes Drain report failure, and the unsent bytes stay queued until Clear.
    EXPECT_FALSE(queue.Drain([](const char*, int) { return -1; }));
    EXPECT_EQ(queue.Size(), 2u);
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
}

TEST(ConnectionOptions, SetOnlyWhatIsNotLeftToTheSystem) {
    kestrune::testing::FakeSocketApi fake;
    // Puts the fake in place of the socket functions for this scope. The fake is declared first,
    // so it outlives the installation.
    const kestrune::ScopedSocketApi installed(fake);
    const kestrune::SOCKET s = kestrune::socket(kestrune::AF_INET_, kestrune::SOCK_STREAM_, 0);
    // Drops the record of the socket call above, so the empty list below speaks for Apply alone.
    fake.ClearCalls();
    kestrune::ConnectionOptions options;
    EXPECT_FALSE(options.KeepAlive());
    EXPECT_EQ(options.Apply(s), 0);
    EXPECT_TRUE(fake.Calls().empty());
    options.keepAliveTime = 30;
    options.userTimeout = 2000;
    EXPECT_TRUE(options.KeepAlive());
    EXPECT_EQ(options.Apply(s), 0);
    ASSERT_FALSE(fake.Calls().empty());
    for (const std::string& call : fake.Calls()) {
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(call.rfind("setsockopt(", 0), 0u) << call;
    }
    // Makes the next setsockopt fail. Apply must pass the failure on and leave the error code
    // readable afterwards.
    fake.FailNext("setsockopt", kestrune::WSAENOPROTOOPT);
    EXPECT_EQ(options.Apply(s), kestrune::SOCKET_ERROR);
    EXPECT_EQ(kestrune::WSAGetLastError(), kestrune::WSAENOPROTOOPT);
}

// Counts the ticks of its timer.
class TTicking : public kestrune::Published<TTicking, kestrune::TKestruneTimerComponent> {
public:
    using Published::Published;
    // Sets no create function, so the class can be made in code but not from its description.
    static kestrune::ClassInfo Describe(DescribeKey) {
        kestrune::ClassInfo info;
        info.name = "TTicking";
        info.parent = &kestrune::TKestruneTimerComponent::StaticClassInfo();
        return info;
    }
    int ticks = 0;
    // What CanRunTimer answers, so a test can forbid ticks while the timer is enabled.
    bool allowed = true;

protected:
    void DoTimer() override { ++ticks; }
    bool CanRunTimer() override { return allowed; }
};

TEST(TimerComponent, TicksWhileEnabledAndAllowed) {
    auto timer = kestrune::MakeComponent<TTicking>();
    EXPECT_FALSE(timer->TimerEnabled());
    timer->SetTimerInterval(10);
    EXPECT_EQ(timer->TimerInterval(), 10);
    timer->SetTimerEnabled(true);
    EXPECT_TRUE(kestrune::testing::TimerRunning(*timer));
    // Waits for two ticks, which shows that the timer repeats.
    EXPECT_TRUE(consumer::PumpUntil([&] { return timer->ticks >= 2; }));
    timer->SetTimerEnabled(false);
    EXPECT_FALSE(kestrune::testing::TimerRunning(*timer));

    timer->allowed = false;
    // Enabling during loading and then calling Loaded takes the path of a component whose settings
    // are read in. Permission was withdrawn beforehand, so no tick may follow.
    timer->SetLoading(true);
    timer->SetTimerEnabled(true);
    timer->Loaded();
    const int before = timer->ticks;
    // The expected result is the timeout: 60 ms would leave room for several ticks of the 10 ms
    // interval.
    EXPECT_FALSE(consumer::PumpUntil([&] { return timer->ticks > before; }, 60));  // not allowed to run
    EXPECT_EQ(kestrune::TKestruneTimerComponent::TimerId, 1u);
    EXPECT_EQ(timer->ClassName(), "TTicking");
}

}  // namespace
