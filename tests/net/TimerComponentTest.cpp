// SPDX-License-Identifier: MIT
// The timer and window component base: when the timer runs, how its window
// answers, and what destruction releases.

#include <gtest/gtest.h>

#include <stdexcept>

#include <kestrune/application/Application.h>
#include <kestrune/messages/WinUser.h>
#include <kestrune/net/KestruneTimerComponent.h>
#include "platform/components/Exceptions.h"
#include "platform/messages/TimerLimit.h"
#include "tests/support/MessageLoop.h"

namespace kestrune::testing {
namespace {

// Checks when the timer component base holds a live timer, using a subclass that counts its ticks
// and can veto them or throw from them. The tests change the interval, the enabled flag and the
// loading or designing state, then compare the timers alive with the count taken before the
// component existed. Where real ticks matter, RunUntil runs the message loop until enough have
// come. After each test the fixture frees the component and checks that no window or timer
// remains.
class ProbeTimer : public TKestruneTimerComponent {
public:
    using TKestruneTimerComponent::TKestruneTimerComponent;

    HWND Window() const { return MessageWindow(); }
    void Reset() { ResetTimer(); }

    int ticks = 0;
    bool allowTimer = true;
    bool throwOnTick = false;

protected:
    // Protected, so a test cannot put a ProbeTimer on the stack or delete it directly; it is freed
    // through its ComponentPtr or its owner.
    ~ProbeTimer() override = default;
    bool CanRunTimer() override { return allowTimer; }
    void DoTimer() override {
        // Counted before the throw, so failing ticks show in the count as well.
        ++ticks;
        if (throwOnTick) {
            throw std::runtime_error("tick failed");
        }
    }
};

class TimerComponentTest : public ::testing::Test {
protected:
    ~TimerComponentTest() override {
        // Members are destroyed only after this body has run, so without the reset the component's
        // own handles would still be open at the check.
        component.reset();
        EXPECT_TRUE(handles.Unchanged()) << "a window or timer was left open";
    }

    std::ptrdiff_t LiveTimers() const { return handles.ExtraTimers(); }

    // Must stay declared before component: members are built in this order, and the starting
    // counts must not include the component's window.
    LiveHandleCounts handles;
    ComponentPtr<ProbeTimer> component = MakeComponent<ProbeTimer>();
};

TEST_F(TimerComponentTest, TicksReachDoTimerWhileEnabled) {
    component->SetTimerInterval(10);
    EXPECT_EQ(LiveTimers(), 0) << "an interval alone starts nothing";
    component->SetTimerEnabled(true);
    EXPECT_EQ(LiveTimers(), 1);
    EXPECT_TRUE(RunUntil([&] { return component->ticks >= 2; }));

    component->SetTimerEnabled(false);
    EXPECT_EQ(LiveTimers(), 0);
}

TEST_F(TimerComponentTest, NewIntervalRestartsARunningTimer) {
    component->SetTimerInterval(60000);
    component->SetTimerEnabled(true);
    component->SetTimerInterval(10);
    // The first interval of 60 seconds could not tick within 2 seconds, so a tick here shows that
    // the new interval took over.
    EXPECT_TRUE(RunUntil([&] { return component->ticks >= 1; }, 2s));
    // The restart replaces the old timer and does not add a second one.
    EXPECT_EQ(LiveTimers(), 1);
}

TEST_F(TimerComponentTest, DesigningStoresOnly) {
    component->SetDesigning(true);
    component->SetTimerInterval(10);
    component->SetTimerEnabled(true);
    // The setting is kept and reads back as true although no timer runs, even after Loaded.
    EXPECT_TRUE(component->TimerEnabled());
    EXPECT_EQ(LiveTimers(), 0);
    component->Loaded();
    EXPECT_EQ(LiveTimers(), 0);
}

TEST_F(TimerComponentTest, LoadingDefersTheTimerToLoaded) {
    component->SetLoading(true);
    // Enabled comes before the interval here, as stored properties may arrive in either order;
    // nothing starts until Loaded.
    component->SetTimerEnabled(true);
    component->SetTimerInterval(10);
    EXPECT_EQ(LiveTimers(), 0);

    component->Loaded();
    EXPECT_FALSE(component->IsLoading());
    EXPECT_EQ(LiveTimers(), 1);
    EXPECT_TRUE(RunUntil([&] { return component->ticks >= 1; }));
}

TEST_F(TimerComponentTest, VetoStopsARunningTimerAndStartsNone) {
    component->SetTimerInterval(1000);
    component->SetTimerEnabled(true);
    ASSERT_EQ(LiveTimers(), 1);

    component->allowTimer = false;
    // The reset has to take the running timer away, and the new interval below must not bring one
    // back. The enabled flag itself survives the veto.
    component->Reset();
    EXPECT_EQ(LiveTimers(), 0);
    component->SetTimerInterval(2000);
    EXPECT_EQ(LiveTimers(), 0);
    EXPECT_TRUE(component->TimerEnabled());
}

TEST_F(TimerComponentTest, WindowAnswersMessages) {
    const HWND window = component->Window();
    ASSERT_TRUE(IsWindow(window));

    // SendMessageA returns only after the window has handled the message, so ticks can be checked
    // at once, without the loop and without enabling the timer.
    EXPECT_EQ(SendMessageA(window, WM_TIMER, 2, 0), 0);
    EXPECT_EQ(component->ticks, 0) << "only timer 1 is the component's";
    EXPECT_EQ(SendMessageA(window, WM_TIMER, 1, 0), 0);
    EXPECT_EQ(component->ticks, 1);

    // A result of 1 agrees to the session ending; the 0 given to other messages would refuse it.
    EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(SendMessageA(window, WM_USER + 7, 1, 2), 0);
}

TEST_F(TimerComponentTest, FailingTickGoesToTheApplication) {
    std::vector<std::string> reported;
    Application().OnException = [&](TObject* sender, const std::exception& error) {
        EXPECT_EQ(sender, component.get());
        reported.emplace_back(error.what());
    };
    component->throwOnTick = true;
    component->SetTimerInterval(10);
    component->SetTimerEnabled(true);

    EXPECT_TRUE(RunUntil([&] { return component->ticks >= 2; })) << "the timer goes on ticking";
    // The handler refers to the local vector, so it must be cleared before the test returns. The
    // check above is an EXPECT, which lets the test go on to this line even when it fails.
    Application().OnException.Clear();
    EXPECT_GE(reported.size(), 2u);
    EXPECT_EQ(reported.front(), "tick failed");
}

TEST_F(TimerComponentTest, NoTimerLeftRaisesOutOfResources) {
    const std::size_t limit = TimerLimit();
    // A limit equal to the number of timers alive now leaves no room for one more.
    SetTimerLimit(LiveTimerCount());
    component->SetTimerInterval(10);
    try {
        component->SetTimerEnabled(true);
        ADD_FAILURE() << "no exception";
    } catch (const EOutOfResources& error) {
        EXPECT_STREQ(error.what(), "Not enough timers available");
    }
    // The limit does not belong to the component, so it would stay in force for later tests if it
    // were not put back.
    SetTimerLimit(limit);
    EXPECT_EQ(LiveTimers(), 0);
}

TEST_F(TimerComponentTest, DestroyingReleasesTimerAndWindow) {
    // The handle is taken while the component lives, to be tested after it is gone.
    const HWND window = component->Window();
    component->SetTimerInterval(10);
    component->SetTimerEnabled(true);
    ASSERT_EQ(LiveTimers(), 1);

    component.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(handles.Unchanged());
}

TEST_F(TimerComponentTest, OwnedComponentGoesWithItsOwner) {
    auto owner = MakeComponent<TComponent>();
    // No interval is set, so the default one has to be enough to start a timer.
    MakeOwnedComponent<ProbeTimer>(*owner).SetTimerEnabled(true);
    EXPECT_EQ(LiveTimers(), 1);
    owner.reset();
    EXPECT_EQ(LiveTimers(), 0);
}

}  // namespace
}  // namespace kestrune::testing
