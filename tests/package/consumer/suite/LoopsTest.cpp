// SPDX-License-Identifier: MIT
// What a program with a loop of its own calls, and the public timer, by name
// and through its accessors.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <kestrune/application/Application.h>
#include <kestrune/application/TerminationSignals.h>
#include <kestrune/components/ClassInfo.h>
#include <kestrune/messages/OutsideLoop.h>
#include <kestrune/messages/WinUser.h>
#include <kestrune/net/Timer.h>

#include "Loop.h"

namespace {

using kestrune::TTimer;

// Throws on an unknown name, so callers can use the reference without a check and a misspelt name
// shows up in the failure.
const kestrune::PropertyInfo& TimerProperty(const std::string& name) {
    const kestrune::PropertyInfo* property = TTimer::StaticClassInfo().FindProperty(name);
    if (property == nullptr) {
        throw std::logic_error("no property " + name);
    }
    return *property;
}

TEST(Timer, PropertiesByNameAndAccessorAgree) {
    auto timer = kestrune::MakeComponent<TTimer>();
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1000);
    // Integers travel as std::int64_t in a PropertyValue, although the accessor is compared with a
    // plain int.
    EXPECT_EQ(TimerProperty("Interval").get(*timer), kestrune::PropertyValue(std::int64_t{1000}));
    TimerProperty("Interval").set(*timer, std::int64_t{40}, *timer);
    EXPECT_EQ(timer->Interval(), 40);
    // A switch is written and read by name as the identifier "True" or "False", not as a bool.
    TimerProperty("Enabled").set(*timer, kestrune::Identifier{"False"}, *timer);
    EXPECT_FALSE(timer->Enabled());
    timer->SetEnabled(true);
    EXPECT_EQ(TimerProperty("Enabled").get(*timer), kestrune::PropertyValue(kestrune::Identifier{"True"}));
    EXPECT_NE(TTimer::StaticClassInfo().FindProperty("OnTimer"), nullptr);
}

TEST(OutsideLoop, ATimerAndAPostedMessageAreHandledFromOutside) {
    ASSERT_GE(kestrune::MessageLoopFd(), 0);
    auto timer = kestrune::MakeComponent<TTimer>();
    int ticks = 0;
    timer->OnTimer = [&](kestrune::TObject*) {
        ++ticks;
        // Stops after one tick, so the count stays at 1 and the exact comparison in the pump below
        // cannot be overshot.
        timer->SetEnabled(false);
    };
    timer->SetInterval(20);
    // The wait an outside loop may make before it calls back. With a timer due in 20 ms it lies
    // between 0 and 20, and a negative value would mean no timer was counted.
    const int timeout = kestrune::MessageLoopTimeout();
    EXPECT_GE(timeout, 0);
    EXPECT_LE(timeout, 20);
    int received = 0;
    const kestrune::HWND window =
        kestrune::AllocateHWnd([&](kestrune::TMessage& message) { received += message.Msg == 0x8123 ? 1 : 0; });
    ASSERT_TRUE(kestrune::PostMessageA(window, 0x8123, 0, 0));
    // At least one, since the timer may have come due by now too. The exact count is checked on
    // the posted message alone.
    EXPECT_GE(kestrune::DispatchDueMessages().dispatched, 1);
    EXPECT_EQ(received, 1);
    EXPECT_TRUE(consumer::PumpUntil([&] { return ticks == 1; }));
    kestrune::DeallocateHWnd(window);
    kestrune::ReceiveThroughReadinessOnly();
}

TEST(TerminationSignals, ASignalIsTakenByTheLoop) {
    // Must exist before the signal is raised, since the default action of SIGTERM ends the
    // process.
    kestrune::TerminationSignals signals;
    int taken = 0;
    signals.onSignal = [&](int signal) {
        taken = signal;
    };
    EXPECT_GE(signals.Fd(), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    // The handler runs from the message loop, so the test pumps until the value arrives and does
    // not expect it right after raise.
    EXPECT_TRUE(consumer::PumpUntil([&] { return taken == SIGTERM; }));
}

}  // namespace
