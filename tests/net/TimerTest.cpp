// SPDX-License-Identifier: MIT
// The public timer component: its period, starting and stopping it, and a
// handler that stops or frees its own timer.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include <kestrune/net/Timer.h>
#include "tests/support/MessageLoop.h"

namespace kestrune::testing {
namespace {

using Clock = std::chrono::steady_clock;

class TimerTest : public ::testing::Test {
protected:
    ~TimerTest() override {
        timer.reset();
        EXPECT_TRUE(handles.Unchanged()) << "a window or timer was left open";
    }

    // Runs the loop for `span`, however many ticks come; a timer of its own
    // ends the waits in between.
    static void RunFor(std::chrono::milliseconds span) {
        const TaskPoster wakeUps;
        SetTimer(wakeUps.Window(), 1, 10);
        const auto end = Clock::now() + span;
        RunUntil([&] { return Clock::now() >= end; }, span + 1s);
    }

    LiveHandleCounts handles;
    ComponentPtr<TTimer> timer = MakeComponent<TTimer>();
    std::vector<Clock::time_point> ticks;
};

TEST_F(TimerTest, StartsEnabledWithASecondsPeriod) {
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1000);
    EXPECT_EQ(handles.ExtraTimers(), 1);
}

TEST_F(TimerTest, TicksComeEveryIntervalAndNeverEarly) {
    for (const std::int32_t interval : {20, 50}) {
        SCOPED_TRACE(interval);
        ticks.clear();
        timer->OnTimer = [this](TObject* sender) {
            EXPECT_EQ(sender, timer.get());
            ticks.push_back(Clock::now());
        };
        const auto start = Clock::now();
        timer->SetInterval(interval);
        ASSERT_TRUE(RunUntil([&] { return ticks.size() >= 6; }, 5s));
        const auto period = std::chrono::milliseconds(interval);
        // The k-th tick falls due k + 1 periods after the start, and never
        // comes before; ticks missed while the thread was busy are skipped,
        // which only makes the later ones later.
        for (std::size_t k = 0; k < ticks.size(); ++k) {
            EXPECT_GE(ticks[k] - start, static_cast<int>(k + 1) * period - 1ms) << "tick " << k;
        }
        EXPECT_LT(ticks.back() - start, 6 * period + 2s) << "ticks come at the interval, not at some larger unit";
    }
}

TEST_F(TimerTest, EnabledAndAZeroIntervalStartAndStopTicks) {
    int count = 0;
    timer->OnTimer = [&count](TObject*) {
        ++count;
    };
    timer->SetInterval(10);
    ASSERT_TRUE(RunUntil([&] { return count >= 2; }));

    timer->SetEnabled(false);
    EXPECT_EQ(handles.ExtraTimers(), 0);
    count = 0;
    RunFor(60ms);
    EXPECT_EQ(count, 0);

    timer->SetEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return count >= 2; }));

    timer->SetInterval(0);
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(handles.ExtraTimers(), 0);
    count = 0;
    RunFor(60ms);
    EXPECT_EQ(count, 0);
}

TEST_F(TimerTest, AHandlerThatDisablesItsOwnTimerGetsOneTick) {
    int count = 0;
    timer->OnTimer = [&](TObject*) {
        ++count;
        timer->SetEnabled(false);
    };
    timer->SetInterval(10);
    ASSERT_TRUE(RunUntil([&] { return count >= 1; }));
    RunFor(60ms);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(handles.ExtraTimers(), 0);
}

TEST_F(TimerTest, AHandlerMayFreeItsOwnTimer) {
    int count = 0;
    timer->OnTimer = [&](TObject*) {
        ++count;
        timer.reset();
    };
    timer->SetInterval(10);
    ASSERT_TRUE(RunUntil([&] { return timer == nullptr; }));
    RunFor(40ms);
    EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace kestrune::testing
