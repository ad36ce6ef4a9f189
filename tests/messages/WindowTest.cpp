// SPDX-License-Identifier: MIT
// Hidden windows: handles, sending, dispatching and deallocation.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include <kestrune/messages/WinUser.h>
#include "QueueTestSupport.h"
#include "platform/messages/TimerLimit.h"

namespace kestrune::test {
namespace {

using Windows = QueueTest;

TEST_F(Windows, HandlesAreNonZeroAndNeverReused) {
    const HWND first = AllocateHWnd([](TMessage&) {});
    DeallocateHWnd(first);
    // The first window is already gone here, so an allocator that recycled freed handles could
    // return the same value again. The checks below rule that out.
    const HWND second = AllocateHWnd([](TMessage&) {});
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(second));
    DeallocateHWnd(second);
    DeallocateHWnd(second);  // a second time is harmless
    DeallocateHWnd(0);
}

TEST_F(Windows, SendAndDispatchHandTheReceiverAZeroResultAndReturnItsResult) {
    UINT seenMessage = 0;
    // Starts at -1 so that the later check for 0 proves both that the receiver ran and that it was
    // handed a cleared Result.
    LRESULT resultOnEntry = -1;
    const HWND window = AllocateHWnd([&](TMessage& message) {
        seenMessage = message.Msg;
        resultOnEntry = message.Result;
        // The cast makes the sum signed, so that a negative LParam works: 40 + 2 gives 42, and 5 +
        // -8 gives -3.
        message.Result = static_cast<LRESULT>(message.WParam) + message.LParam;
    });

    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 40, 2), 42);
    EXPECT_EQ(seenMessage, WM_USER + 1);
    EXPECT_EQ(resultOnEntry, 0);

    PostMessageA(window, WM_USER + 2, 5, -8);
    MSG message;
    ASSERT_TRUE(PeekMessageA(message, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(message), -3);
    EXPECT_EQ(seenMessage, WM_USER + 2);
    DeallocateHWnd(window);

    // A receiver still running would answer 2 to the send and -3 to the dispatch, so 0 shows that
    // neither call reaches it. The MSG from the earlier peek still carries the old handle.
    EXPECT_EQ(SendMessageA(window, WM_USER, 1, 1), 0);
    EXPECT_EQ(DispatchMessageA(message), 0);
}

TEST_F(Windows, MessagesQueuedForADeallocatedWindowAreDropped) {
    RecordingWindow kept;
    const HWND dropped = AllocateHWnd([](TMessage&) { ADD_FAILURE() << "receiver of a deallocated window ran"; });
    PostMessageA(dropped, WM_USER, 1, 0);
    PostMessageA(kept.Handle(), WM_USER, 2, 0);
    // The dropped window's messages lie on both sides of the kept one, so the removal has to
    // select by window and leave its neighbour in place.
    PostMessageA(dropped, WM_USER, 3, 0);
    DeallocateHWnd(dropped);

    DrainMessages();
    ASSERT_EQ(kept.Received().size(), 1u);
    EXPECT_EQ(kept.Received()[0].WParam, 2u);
}

TEST_F(Windows, AReceiverMayDeallocateItsOwnWindowWhileItRuns) {
    // The receiver's captured state must stay valid after DeallocateHWnd;
    // the address sanitizer reports any use after it was freed.
    auto text = std::make_shared<std::string>("still here");
    HWND window = 0;
    std::string seenAfter;
    // The handle is captured by reference because it is assigned only after AllocateHWnd returns.
    // The text is captured by value, which makes the closure a co-owner of the string.
    window = AllocateHWnd([&window, &seenAfter, text](TMessage& message) {
        DeallocateHWnd(window);
        seenAfter = *text;
        message.Result = 7;
    });
    // From here on only the receiver's closure keeps the string alive, so freeing the closure
    // during DeallocateHWnd would leave the receiver reading freed memory.
    text.reset();
    PostMessageA(window, WM_USER, 0, 0);
    PostMessageA(window, WM_USER, 0, 0);

    MSG message;
    ASSERT_TRUE(PeekMessageA(message, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(message), 7);
    EXPECT_EQ(seenAfter, "still here");
    EXPECT_FALSE(IsWindow(window));
    // The second message went with the window.
    EXPECT_FALSE(PeekMessageA(message, PM_REMOVE));
}

TEST_F(Windows, AReceiverMayAllocatePostAndRunANestedLoop) {
    RecordingWindow inner;
    HWND created = 0;
    const HWND outer = AllocateHWnd([&](TMessage& message) {
        // The nested loop may hand this receiver other messages, and only WM_USER may start the
        // allocation and the loop.
        if (message.Msg != WM_USER) {
            return;
        }
        created = AllocateHWnd([](TMessage& m) { m.Result = 99; });
        PostMessageA(inner.Handle(), WM_USER + 1, 0, 0);
        // A nested loop, as a modal message box runs one.
        DrainMessages();
    });
    PostMessageA(outer, WM_USER, 0, 0);
    DrainMessages();
    EXPECT_EQ(inner.Count(WM_USER + 1), 1u);
    EXPECT_EQ(SendMessageA(created, WM_NULL, 0, 0), 99);
    DeallocateHWnd(created);
    DeallocateHWnd(outer);
}

TEST_F(Windows, DeallocatingAWindowKillsItsTimers) {
    // Timers are counted relative to this value, so any that were already running do not disturb
    // the test.
    const std::size_t timersBefore = LiveTimerCount();
    const HWND window = AllocateHWnd([](TMessage&) {});
    ASSERT_EQ(SetTimer(window, 1, 1000), 1u);
    ASSERT_EQ(SetTimer(window, 2, 1000), 2u);
    EXPECT_EQ(LiveTimerCount(), timersBefore + 2);
    DeallocateHWnd(window);
    EXPECT_EQ(LiveTimerCount(), timersBefore);
    EXPECT_FALSE(KillTimer(window, 1));
}

TEST(DefWindowProc, AnswersOnlyTheEndOfSessionQuery) {
    struct Case {
        UINT message;
        LRESULT expected;
    };
    // On Windows, answering 0 to WM_QUERYENDSESSION refuses the end of the session, so the default
    // has to be 1.
    for (const Case& c : {Case{WM_QUERYENDSESSION, 1}, Case{WM_TIMER, 0}, Case{WM_NULL, 0}, Case{WM_USER + 1, 0}}) {
        EXPECT_EQ(DefWindowProcA(1, c.message, 1, 1), c.expected) << "message " << c.message;
    }
}

}  // namespace
}  // namespace kestrune::test
