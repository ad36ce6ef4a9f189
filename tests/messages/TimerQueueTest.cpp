// SPDX-License-Identifier: MIT
// The timer queue on a simulated clock: due flags, rescheduling and order,
// without waiting for real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include "platform/messages/TimerHeap.h"
#include "platform/messages/TimerLimit.h"
#include "platform/messages/TimerQueue.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using TimePoint = MonotonicClock::time_point;

// No window is created for this number; the queue tests use it purely as a key, and kWindow + 1 as
// a second one.
constexpr HWND kWindow = 0x100;
// A fixed start passed in as the current time makes every deadline exact, with no sleeping.
const TimePoint kStart = TimePoint(1000s);

// Collects the ticks that an earlier Expire has marked due, in the order they are handed out. It
// does not advance the time itself, and it ends because each removing take uses up one tick.
std::vector<UINT_PTR> TakeAll(TimerQueue& queue) {
    std::vector<UINT_PTR> ids;
    while (const auto tick = queue.TakeDue(Removal::Remove)) {
        ids.push_back(tick->id);
    }
    return ids;
}

TEST(TimerQueue, ATimerFallsDueAtItsDeadlineNotBefore) {
    TimerQueue queue;
    ASSERT_TRUE(queue.Set(kWindow, 1, 100ms, nullptr, kStart));
    EXPECT_EQ(queue.NextDeadline(), kStart + 100ms);
    queue.Expire(kStart + 99ms);
    EXPECT_TRUE(TakeAll(queue).empty());
    queue.Expire(kStart + 100ms);
    EXPECT_EQ(TakeAll(queue), std::vector<UINT_PTR>{1});
    // The timer is still set, but its tick has been taken and the next one needs another Expire.
    EXPECT_TRUE(TakeAll(queue).empty());
}

TEST(TimerQueue, MissedPeriodsGiveOneTickAndTheScheduleKeepsItsPhase) {
    TimerQueue queue;
    queue.Set(kWindow, 1, 100ms, nullptr, kStart);
    // Deadlines stay on the grid start + n * period whatever the lateness.
    queue.Expire(kStart + 130ms);
    // The deadline at 100 ms was noticed 30 ms late. Counting a period from that moment would give
    // 230 ms; the grid gives 200.
    EXPECT_EQ(queue.NextDeadline(), kStart + 200ms);
    queue.Expire(kStart + 750ms);
    // The deadlines from 200 to 700 ms have all passed by 750, so the schedule skips straight to
    // 800.
    EXPECT_EQ(queue.NextDeadline(), kStart + 800ms);
    queue.Expire(kStart + 800ms);
    // An expiry exactly on a deadline counts as reached, so the next one is 900 and not 800 again.
    EXPECT_EQ(queue.NextDeadline(), kStart + 900ms);
    // Eight deadlines passed, from 100 to 800 ms, over three Expire calls with no take between
    // them, yet one tick is pending.
    EXPECT_EQ(TakeAll(queue), std::vector<UINT_PTR>{1}) << "ticks piled up";
}

TEST(TimerQueue, TimersWithEqualDeadlinesFallDueInTheOrderTheyWereSet) {
    TimerQueue queue;
    // The ids are out of numeric order, so sorting by id could not pass for the order of setting.
    for (const UINT_PTR id : {5u, 3u, 9u, 1u}) {
        queue.Set(kWindow, id, 50ms, nullptr, kStart);
    }
    // Set last but due first: the deadline decides before the order of setting does.
    queue.Set(kWindow, 7, 40ms, nullptr, kStart);
    queue.Expire(kStart + 60ms);
    EXPECT_EQ(TakeAll(queue), (std::vector<UINT_PTR>{7, 5, 3, 9, 1}));
}

TEST(TimerQueue, KillAndResetDiscardAPendingTick) {
    TimerQueue queue;
    queue.Set(kWindow, 1, 10ms, nullptr, kStart);
    queue.Set(kWindow, 2, 10ms, nullptr, kStart);
    queue.Set(kWindow + 1, 3, 10ms, nullptr, kStart);
    queue.Expire(kStart + 10ms);
    EXPECT_TRUE(queue.MayHaveDue());

    EXPECT_TRUE(queue.Kill(kWindow, 1));
    EXPECT_FALSE(queue.Kill(kWindow, 1));
    // Setting an existing id again drops its pending tick and counts from the time given: 10 ms +
    // 30 ms makes the 40 ms checked below.
    queue.Set(kWindow, 2, 30ms, nullptr, kStart + 10ms);  // restarts from now
    queue.KillAll(kWindow + 1);
    EXPECT_TRUE(TakeAll(queue).empty());
    // The take above found nothing to hand out, but it must also have cleared away what the three
    // discarded ticks left.
    EXPECT_FALSE(queue.MayHaveDue()) << "stale entries stay behind";

    EXPECT_EQ(queue.NextDeadline(), kStart + 40ms);
    queue.Expire(kStart + 40ms);
    EXPECT_EQ(TakeAll(queue), std::vector<UINT_PTR>{2});
}

TEST(TimerQueue, KeepingATickLeavesItForTheNextTake) {
    TimerQueue queue;
    queue.Set(kWindow, 4, 10ms, nullptr, kStart);
    queue.Expire(kStart + 10ms);
    // Both keeping takes see the same tick, and the removing one afterwards still finds it exactly
    // once.
    ASSERT_TRUE(queue.TakeDue(Removal::Keep));
    ASSERT_TRUE(queue.TakeDue(Removal::Keep));
    EXPECT_EQ(TakeAll(queue), std::vector<UINT_PTR>{4});
}

// Two separate functions, so that the test can tell by address which callback a token leads to;
// they are not called.
void TickA(HWND, UINT, UINT_PTR, std::uint32_t) {}
void TickB(HWND, UINT, UINT_PTR, std::uint32_t) {}

TEST(TimerQueue, ACallbackTravelsAsATokenThatOutlivesItsTimer) {
    TimerQueue queue;
    queue.Set(kWindow, 1, 10ms, TickA, kStart);
    queue.Set(kWindow, 2, 10ms, TickB, kStart);
    queue.Set(kWindow, 3, 10ms, nullptr, kStart);
    queue.Expire(kStart + 10ms);
    // Equal deadlines come out in the order of setting, so these are timers 1, 2 and 3.
    const auto a = queue.TakeDue(Removal::Remove);
    const auto b = queue.TakeDue(Removal::Remove);
    const auto none = queue.TakeDue(Removal::Remove);
    ASSERT_TRUE(a && b && none);
    // The timers are gone before the tokens are looked up, as when a tick already taken is
    // dispatched after its timer was killed.
    queue.KillAll(kWindow);
    EXPECT_EQ(queue.CallbackFor(a->callbackToken), &TickA);
    EXPECT_EQ(queue.CallbackFor(b->callbackToken), &TickB);
    EXPECT_EQ(none->callbackToken, 0);
    EXPECT_EQ(queue.CallbackFor(0), nullptr);
    // A token that was not handed out gives null, like token 0.
    EXPECT_EQ(queue.CallbackFor(1000), nullptr);
}

TEST(TimerQueue, CountsAgainstTheProcessLimitAndGivesItsTimersBack) {
    const std::size_t before = LiveTimerCount();
    // Relative to the current count, since the limit covers the whole process and not just this
    // queue. One more timer fits; the second is refused.
    SetTimerLimit(before + 1);
    {
        TimerQueue queue;
        EXPECT_TRUE(queue.Set(kWindow, 1, 10ms, nullptr, kStart));
        EXPECT_FALSE(queue.Set(kWindow, 2, 10ms, nullptr, kStart));
        EXPECT_EQ(LiveTimerCount(), before + 1);
    }
    // The checks above are EXPECTs, which do not leave the test, so a failure there still reaches
    // this reset.
    SetTimerLimit(10000);
    EXPECT_EQ(LiveTimerCount(), before);
}

// Random pushes, removals and re-keyings against a sorted reference.
TEST(TimerHeap, KeepsTheEarliestTimerOnTopThroughRemovalsAndUpdates) {
    // The fixed seed repeats the same steps on each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(12345);
    // Sized once and never grown: the heap and live both refer to these elements by address.
    std::vector<Timer> timers(200);
    std::vector<Timer*> live;
    TimerHeap heap;
    std::uint64_t sequence = 0;
    // The reference order: the deadline first, then the sequence number. With 200 timers on 50
    // possible deadlines ties are certain, so the second part matters.
    auto earlier = [](const Timer* a, const Timer* b) {
        return a->deadline != b->deadline ? a->deadline < b->deadline : a->sequence < b->sequence;
    };
    for (Timer& timer : timers) {
        timer.deadline = TimePoint(std::chrono::milliseconds(random() % 50));
        timer.sequence = ++sequence;
        heap.Push(timer);
        live.push_back(&timer);
    }
    for (int step = 0; step < 2000 && !live.empty(); ++step) {
        // A plain scan of the live timers gives the answer the heap must agree with before each
        // change.
        Timer* expected = *std::min_element(live.begin(), live.end(), earlier);
        ASSERT_EQ(heap.Top(), expected) << "step " << step;
        Timer* chosen = live[random() % live.size()];
        switch (random() % 3) {
        case 0:
            // Any timer may be chosen, not just the top one, so removal from the middle of the
            // heap is covered too.
            heap.Remove(*chosen);
            live.erase(std::find(live.begin(), live.end(), chosen));
            break;
        default:
            // The key changes in place and the heap is told afterwards. The new deadline may be
            // earlier or later, so Update must be able to move the timer either way.
            chosen->deadline = TimePoint(std::chrono::milliseconds(random() % 50));
            chosen->sequence = ++sequence;
            heap.Update(*chosen);
            break;
        }
        ASSERT_EQ(heap.Size(), live.size());
    }
}

}  // namespace
}  // namespace kestrune
