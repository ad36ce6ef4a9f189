// SPDX-License-Identifier: MIT
// Window timers on real time. The lower bounds are exact (a timer never
// fires before its deadline); the upper bounds are loose because the machine
// is shared.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include "QueueTestSupport.h"
#include "platform/messages/TimerLimit.h"

namespace kestrune::test {
namespace {

using Timers = QueueTest;

// Records the arrival time of each WM_TIMER per id.
class TickingWindow : public RecordingWindow {
public:
    // Installs itself as the onMessage handler, which a test may wrap but should not simply
    // replace, or ticks would stay empty.
    TickingWindow() {
        onMessage = [this](TMessage& message) {
            if (message.Msg == WM_TIMER) {
                ticks.push_back({message.WParam, message.LParam, Clock::now()});
            }
        };
    }
    struct Tick {
        WPARAM id;
        LPARAM lParam;
        Clock::time_point at;
    };
    std::size_t CountOf(WPARAM id) const {
        std::size_t count = 0;
        for (const Tick& tick : ticks) {
            count += tick.id == id ? 1u : 0u;
        }
        return count;
    }
    std::vector<Tick> ticks;
};

TEST_F(Timers, TicksArriveAsTimerMessagesOnePeriodApart) {
    TickingWindow window;
    // Taken before SetTimer, so the real deadlines can only lie later than those computed from it
    // and the lower bounds hold.
    const auto start = Clock::now();
    ASSERT_EQ(SetTimer(window.Handle(), 7, 40), 7u);
    ASSERT_TRUE(RunUntil([&] { return window.ticks.size() >= 5; }));
    KillTimer(window.Handle(), 7);

    for (std::size_t i = 0; i < window.ticks.size(); ++i) {
        EXPECT_EQ(window.ticks[i].id, 7u);
        EXPECT_EQ(window.ticks[i].lParam, 0);
        // Deadlines follow from the start, so tick n never comes before n periods.
        EXPECT_GE(window.ticks[i].at - start, 40ms * static_cast<int>(i + 1)) << "tick " << i;
    }
    EXPECT_LT(window.ticks[0].at - start, 1000ms);
}

TEST_F(Timers, SettingATimerAgainRestartsItsPeriod) {
    TickingWindow window;
    Clock::time_point restartedAt{};
    // The new handler keeps a copy of the old one and calls it first, so ticks are still recorded.
    window.onMessage = [&, previous = window.onMessage](TMessage& message) {
        previous(message);
        if (message.Msg == WM_TIMER && message.WParam == 2) {
            KillTimer(window.Handle(), 2);
            // Read just before the restart, so the new deadline cannot be less than 150 ms after
            // it.
            restartedAt = Clock::now();
            SetTimer(window.Handle(), 1, 150);
        }
    };
    SetTimer(window.Handle(), 1, 150);
    SetTimer(window.Handle(), 2, 60);

    ASSERT_TRUE(RunUntil([&] { return window.CountOf(1) >= 1; }));
    KillTimer(window.Handle(), 1);
    ASSERT_NE(restartedAt, Clock::time_point{});
    // Timer 2 fires at about 60 ms. Without a restart timer 1 would tick at 150 ms, only some 90
    // ms later, and fail here. The last tick is timer 1's, because timer 2 was killed at its
    // first.
    EXPECT_GE(window.ticks.back().at - restartedAt, 150ms);
}

TEST_F(Timers, ABusyThreadGetsOneTickNotABurst) {
    TickingWindow window;
    RecordingWindow posted;
    SetTimer(window.Handle(), 1, 10);
    // The thread is busy for many periods: that is the situation under test.
    std::this_thread::sleep_for(120ms);
    MSG message;
    // This peek makes the loop notice the due timer without taking the tick, so the message posted
    // next has to overtake a tick that is already pending.
    ASSERT_TRUE(PeekMessageA(message, PM_NOREMOVE));
    ASSERT_EQ(message.message, WM_TIMER);

    PostMessageA(posted.Handle(), WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessageA(message, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER) << "posted messages come before a due tick";
    ASSERT_TRUE(PeekMessageA(message, PM_REMOVE));
    EXPECT_EQ(message.message, WM_TIMER);
    // The sleep covered twelve periods of 10 ms, and they have to add up to one tick.
    EXPECT_FALSE(PeekMessageA(message, PM_REMOVE)) << "a second tick was pending";
    KillTimer(window.Handle(), 1);
}

TEST_F(Timers, KillingOrResettingADueTimerDropsItsPendingTick) {
    TickingWindow window;
    SetTimer(window.Handle(), 1, 10);
    SetTimer(window.Handle(), 2, 10);
    std::this_thread::sleep_for(30ms);  // both fall due
    MSG message;
    // Brings the due timers into the pending state that the kill and the reset must then undo.
    ASSERT_TRUE(PeekMessageA(message, PM_NOREMOVE));
    ASSERT_EQ(message.message, WM_TIMER);

    EXPECT_TRUE(KillTimer(window.Handle(), 1));
    EXPECT_FALSE(KillTimer(window.Handle(), 1));
    // The long period keeps timer 2's next tick well away, so a tick seen by the next peek could
    // only be an old one.
    EXPECT_EQ(SetTimer(window.Handle(), 2, 1000), 2u);
    EXPECT_FALSE(PeekMessageA(message, PM_REMOVE));

    // No tick of timer 1 during several of its periods, measured by timer 3.
    SetTimer(window.Handle(), 3, 100);
    ASSERT_TRUE(RunUntil([&] { return window.CountOf(3) >= 1; }));
    KillTimer(window.Handle(), 2);
    KillTimer(window.Handle(), 3);
    EXPECT_EQ(window.CountOf(1), 0u);
    // Timer 2 now needs 1000 ms and the wait lasts about 100, so a tick counted here would be the
    // dropped one.
    EXPECT_EQ(window.CountOf(2), 0u);
}

TEST_F(Timers, ATickAlreadyTakenIsStillDispatchedAfterKillTimer) {
    TickingWindow window;
    SetTimer(window.Handle(), 1, 10);
    MSG message{};
    // Takes the tick without dispatching it, so that the timer can be killed while its message is
    // in hand.
    ASSERT_TRUE(TakeNextMessage(message));
    ASSERT_EQ(message.message, WM_TIMER);
    KillTimer(window.Handle(), 1);
    // Dispatching has to go by the message alone, since its timer no longer exists.
    DispatchMessageA(message);
    EXPECT_EQ(window.CountOf(1), 1u);
}

TEST_F(Timers, ShortPeriodsRunAtTenMilliseconds) {
    for (const UINT requested : {0u, 1u, 9u}) {
        TickingWindow window;
        const auto start = Clock::now();
        SetTimer(window.Handle(), 1, requested);
        ASSERT_TRUE(RunUntil([&] { return window.ticks.size() >= 3; }));
        KillTimer(window.Handle(), 1);
        // Three periods of 10 ms make 30. A request of 9 taken literally could give its third tick
        // at 27 ms.
        EXPECT_GE(window.ticks[2].at - start, 30ms) << "requested " << requested;
    }
}

TEST_F(Timers, TimersDueTogetherTickInTheOrderTheyWereSet) {
    TickingWindow window;
    for (UINT_PTR id = 1; id <= 4; ++id) {
        SetTimer(window.Handle(), id, 20);
    }
    std::this_thread::sleep_for(30ms);  // all four fall due before the queue is read
    ASSERT_TRUE(RunUntil([&] { return window.ticks.size() >= 4; }));
    for (UINT_PTR id = 1; id <= 4; ++id) {
        // Only the first four ticks are compared; by the time the wait ends the timers may have
        // begun a second round.
        EXPECT_EQ(window.ticks[id - 1].id, id);
        KillTimer(window.Handle(), id);
    }
}

TEST_F(Timers, SetTimerFailsPastTheLimitAndRecoversAfterKillTimer) {
    const HWND window = AllocateHWnd([](TMessage&) {});
    // Leaves room for exactly two more timers, whatever else is live in the process.
    // QueueTest::TearDown puts the limit back.
    SetTimerLimit(LiveTimerCount() + 2);
    EXPECT_EQ(SetTimer(window, 1, 1000), 1u);
    EXPECT_EQ(SetTimer(window, 2, 1000), 2u);
    EXPECT_EQ(SetTimer(window, 3, 1000), 0u);
    // Done while the limit is reached: an existing id is replaced in place, so it must not be
    // counted as a third timer.
    EXPECT_EQ(SetTimer(window, 2, 500), 2u) << "replacing a timer needs no new one";
    EXPECT_TRUE(KillTimer(window, 1));
    EXPECT_EQ(SetTimer(window, 3, 1000), 3u);
    // Timers 2 and 3 are still running here and must go with their window, or the check in
    // TearDown would report them.
    DeallocateHWnd(window);
}

TEST_F(Timers, SetTimerRefusesUnknownWindowsAndIdZero) {
    const HWND window = AllocateHWnd([](TMessage&) {});
    EXPECT_EQ(SetTimer(0, 1, 100), 0u);
    EXPECT_EQ(SetTimer(window + 1000, 1, 100), 0u);
    // Zero is what SetTimer returns on failure, so a timer with that id could not be told from a
    // refusal.
    EXPECT_EQ(SetTimer(window, 0, 100), 0u);
    DeallocateHWnd(window);
    // The same handle that was known above is refused once its window is gone.
    EXPECT_EQ(SetTimer(window, 1, 100), 0u);
}

// A timer callback is a plain function with nothing captured, so it reports through these globals.
// The test clears the count before it starts.
int callbackTicks = 0;
HWND callbackWindow = 0;
UINT_PTR callbackId = 0;
void CountTick(HWND window, UINT message, UINT_PTR id, std::uint32_t) {
    if (message == WM_TIMER) {
        ++callbackTicks;
        callbackWindow = window;
        callbackId = id;
    }
}

TEST_F(Timers, ATimerProcReceivesTheTickInsteadOfTheWindow) {
    TickingWindow window;
    callbackTicks = 0;
    SetTimer(window.Handle(), 3, 10, CountTick);
    MSG message{};
    ASSERT_TRUE(TakeNextMessage(message));
    ASSERT_EQ(message.message, WM_TIMER);
    // The timer is killed before the dispatch, so the callback has to be found through the message
    // and not through the timer.
    KillTimer(window.Handle(), 3);
    EXPECT_EQ(message.wParam, 3u);
    // A timer without a callback sends 0 here, so the nonzero value is what marks this tick as
    // belonging to CountTick.
    EXPECT_NE(message.lParam, 0);
    DispatchMessageA(message);
    EXPECT_EQ(callbackTicks, 1);
    EXPECT_EQ(callbackWindow, window.Handle());
    EXPECT_EQ(callbackId, 3u);
    // The window's own handler must not see the tick as well.
    EXPECT_EQ(window.CountOf(3), 0u);
}

}  // namespace
}  // namespace kestrune::test
