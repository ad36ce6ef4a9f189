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

TEST_F(TimerTest, TicksComeEveryIntervalFromTheirDeadlines) {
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
        // Never early; a late tick does not push the ones after it back.
        EXPECT_GE(ticks.front() - start, period - 1ms);
        EXPECT_GE(ticks.back() - ticks.front(), 5 * period - 1ms);
        EXPECT_LT(ticks.back() - start, 6 * period + 500ms);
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
