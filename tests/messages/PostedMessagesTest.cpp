// SPDX-License-Identifier: MIT
// Posting, getting and the quit request.

#include <gtest/gtest.h>

#include <kestrune/messages/WinUser.h>
#include "QueueTestSupport.h"

namespace kestrune::test {
namespace {

using PostedMessages = QueueTest;

TEST_F(PostedMessages, ComeOutInPostingOrderAcrossWindows) {
    RecordingWindow first;
    RecordingWindow second;
    // Each message carries its index three times: i = 3 goes to the second window as WM_USER + 3
    // with wParam 3 and lParam -3. A message lost, swapped or delivered to the wrong window
    // therefore fails at its own index.
    for (UINT i = 0; i < 100; ++i) {
        // The cast comes before the minus sign; negating the unsigned i would wrap to a large
        // positive number instead of giving -3.
        ASSERT_TRUE(
            PostMessageA(i % 2 == 0 ? first.Handle() : second.Handle(), WM_USER + i, i, -static_cast<LPARAM>(i)));
    }
    for (UINT i = 0; i < 100; ++i) {
        MSG message;
        ASSERT_TRUE(PeekMessageA(message, PM_REMOVE));
        EXPECT_EQ(message.hwnd, i % 2 == 0 ? first.Handle() : second.Handle());
        EXPECT_EQ(message.message, WM_USER + i);
        EXPECT_EQ(message.wParam, i);
        EXPECT_EQ(message.lParam, -static_cast<LPARAM>(i));
    }
    MSG message;
    EXPECT_FALSE(PeekMessageA(message, PM_REMOVE));
}

TEST_F(PostedMessages, PeekWithoutRemoveLeavesTheMessage) {
    RecordingWindow window;
    PostMessageA(window.Handle(), WM_USER, 1, 0);
    PostMessageA(window.Handle(), WM_USER, 2, 0);
    MSG message;
    ASSERT_TRUE(PeekMessageA(message, PM_NOREMOVE));
    EXPECT_EQ(message.wParam, 1u);
    // The second peek must show the same message again; it is the removing peek below that moves
    // the queue on to 2.
    ASSERT_TRUE(PeekMessageA(message, PM_NOREMOVE));
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_TRUE(PeekMessageA(message, PM_REMOVE));
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_TRUE(PeekMessageA(message, PM_REMOVE));
    EXPECT_EQ(message.wParam, 2u);
}

TEST_F(PostedMessages, PostingToAnUnknownWindowFails) {
    EXPECT_FALSE(PostMessageA(0, WM_USER, 0, 0));
    // This handle was valid once, so the refusal must come from its release and not merely from an
    // odd number.
    const HWND gone = AllocateHWnd([](TMessage&) {});
    DeallocateHWnd(gone);
    EXPECT_FALSE(PostMessageA(gone, WM_USER, 0, 0));
    MSG message;
    // A refused post must not leave a message behind either.
    EXPECT_FALSE(PeekMessageA(message, PM_REMOVE));
}

TEST_F(PostedMessages, QuitComesAfterEveryPostedMessageWithItsExitCode) {
    RecordingWindow window;
    PostMessageA(window.Handle(), WM_USER, 1, 0);
    PostQuitMessage(42);
    // Posted after the quit request, still ahead of it.
    PostMessageA(window.Handle(), WM_USER, 2, 0);

    MSG message;
    ASSERT_TRUE(GetMessageA(message));
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_TRUE(GetMessageA(message));
    EXPECT_EQ(message.wParam, 2u);

    // Looking at the quit message must not use it up. GetMessageA then returns false for it but
    // still fills in the message, which is how the exit code 42 arrives in wParam.
    ASSERT_TRUE(PeekMessageA(message, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_FALSE(GetMessageA(message));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 42u);
    // Taken once only.
    EXPECT_FALSE(PeekMessageA(message, PM_REMOVE));
}

TEST_F(PostedMessages, WaitMessageReturnsWithoutTakingTheMessage) {
    RecordingWindow window;
    PostMessageA(window.Handle(), WM_USER, 5, 0);
    // The message is already queued, so the wait must end on that alone; nothing else is posted
    // that could wake it.
    WaitMessage();
    MSG message;
    ASSERT_TRUE(PeekMessageA(message, PM_REMOVE));
    EXPECT_EQ(message.wParam, 5u);
}

}  // namespace
}  // namespace kestrune::test
