// SPDX-License-Identifier: MIT
// What another event loop gets to drive the thread's loop: the time it may
// wait, and the call that handles what is due.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include <kestrune/messages/OutsideLoop.h>
#include <kestrune/messages/WinUser.h>
#include "QueueTestSupport.h"

namespace kestrune::test {
namespace {

using OutsideLoop = QueueTest;

TEST_F(OutsideLoop, TheTimeoutIsZeroWhileWorkWaitsElseUntilTheNextTimer) {
    RecordingWindow window;
    EXPECT_EQ(MessageLoopTimeout(), -1) << "no timer runs";

    SetTimer(window.Handle(), 1, 500);
    const int untilTimer = MessageLoopTimeout();
    EXPECT_GT(untilTimer, 0);
    EXPECT_LE(untilTimer, 500);

    PostMessageA(window.Handle(), WM_USER, 0, 0);
    EXPECT_EQ(MessageLoopTimeout(), 0);
    DrainMessages();
    EXPECT_GT(MessageLoopTimeout(), 0);
    KillTimer(window.Handle(), 1);
}

// A call that stops at its limit may leave a timer found due behind, whose
// timerfd has been drained: the timeout shows it.
TEST_F(OutsideLoop, ATimerFoundDueButNotYetTakenShowsInTheTimeout) {
    RecordingWindow window;
    SetTimer(window.Handle(), 1, 10);
    std::this_thread::sleep_for(20ms);
    PostMessageA(window.Handle(), WM_USER, 0, 0);

    EXPECT_EQ(DispatchDueMessages(1).dispatched, 1);
    EXPECT_EQ(window.Count(WM_USER), 1u);
    EXPECT_EQ(MessageLoopTimeout(), 0);

    EXPECT_EQ(DispatchDueMessages().dispatched, 1);
    EXPECT_EQ(window.Count(WM_TIMER), 1u);
    EXPECT_GT(MessageLoopTimeout(), 0);
    KillTimer(window.Handle(), 1);
}

TEST_F(OutsideLoop, DispatchingKeepsToItsLimitAndStopsAtTheQuitMessage) {
    RecordingWindow window;
    for (int i = 0; i < 5; ++i) {
        PostMessageA(window.Handle(), WM_USER, static_cast<WPARAM>(i), 0);
    }
    PostQuitMessage(4);

    const DueMessages first = DispatchDueMessages(2);
    EXPECT_EQ(first.dispatched, 2);
    EXPECT_FALSE(first.quit);
    EXPECT_TRUE(IsReadable(MessageLoopFd()));

    const DueMessages rest = DispatchDueMessages();
    EXPECT_EQ(rest.dispatched, 3);
    EXPECT_TRUE(rest.quit);
    EXPECT_EQ(rest.exitCode, 4);
    EXPECT_EQ(window.Count(WM_USER), 5u);
    EXPECT_EQ(DispatchDueMessages().dispatched, 0);
    EXPECT_EQ(MessageLoopTimeout(), -1);
}

TEST_F(OutsideLoop, AHandlersExceptionLeavesTheRestQueued) {
    RecordingWindow window;
    window.onMessage = [](TMessage& message) {
        if (message.WParam == 0) {
            throw std::runtime_error("handler failed");
        }
    };
    PostMessageA(window.Handle(), WM_USER, 0, 0);
    PostMessageA(window.Handle(), WM_USER, 1, 0);
    EXPECT_THROW(DispatchDueMessages(), std::runtime_error);
    EXPECT_EQ(MessageLoopTimeout(), 0);
    EXPECT_EQ(DispatchDueMessages().dispatched, 1);
    EXPECT_EQ(window.Count(WM_USER), 2u);
}

}  // namespace
}  // namespace kestrune::test
