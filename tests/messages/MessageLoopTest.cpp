// SPDX-License-Identifier: MIT
// The loop as seen from outside: its pollable descriptor, and how it waits.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include <kestrune/messages/WinUser.h>
#include "QueueTestSupport.h"
#include "SocketPair.h"
#include "platform/messages/IoWatch.h"

namespace kestrune::test {
namespace {

using MessageLoop = QueueTest;

TEST_F(MessageLoop, TheLoopDescriptorIsReadableOnlyWhileWorkWaits) {
    RecordingWindow window;
    const int loop = MessageLoopFd();
    ASSERT_GE(loop, 0);
    EXPECT_EQ(MessageLoopFd(), loop);
    DrainMessages();
    EXPECT_FALSE(IsReadable(loop));

    PostMessageA(window.Handle(), WM_USER, 0, 0);
    EXPECT_TRUE(IsReadable(loop));
    DrainMessages();
    EXPECT_FALSE(IsReadable(loop));

    PostQuitMessage(3);
    EXPECT_TRUE(IsReadable(loop));
    MSG message;
    EXPECT_TRUE(PeekMessageA(message, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    DrainMessages();
    EXPECT_FALSE(IsReadable(loop));

    SocketPair pair;
    IoWatch watch(pair.local.Get(), [](unsigned, const LoopReceipt*) {});
    watch.SetInterest(IoEvent::Readable);
    pair.Send();
    EXPECT_TRUE(IsReadable(loop));
    watch.SetInterest(0);
    DrainMessages();
    EXPECT_FALSE(IsReadable(loop));

    SetTimer(window.Handle(), 1, 10);
    pollfd entry{loop, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 5000), 1) << "a timer falling due must wake an outside loop";
    KillTimer(window.Handle(), 1);
}

// Taking messages polls the descriptors every few dozen messages; a poll that
// drained the wake-up signal while messages or a quit request still wait
// would leave a loop watching from outside asleep with work queued.
TEST_F(MessageLoop, TheLoopDescriptorStaysReadableUntilTheLastWaitingMessageIsTaken) {
    RecordingWindow window;
    const int loop = MessageLoopFd();
    DrainMessages();

    constexpr int kPosted = 100;
    for (int i = 0; i < kPosted; ++i) {
        PostMessageA(window.Handle(), WM_USER, static_cast<WPARAM>(i), 0);
    }
    PostQuitMessage(0);
    MSG message;
    for (int i = 0; i < kPosted; ++i) {
        ASSERT_TRUE(PeekMessageA(message, PM_REMOVE));
        ASSERT_EQ(message.wParam, static_cast<WPARAM>(i));
        ASSERT_TRUE(IsReadable(loop)) << "after taking message " << i;
    }
    ASSERT_TRUE(PeekMessageA(message, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    DrainMessages();
    EXPECT_FALSE(IsReadable(loop));
}

TEST_F(MessageLoop, AnIdleLoopWaitingForATimerUsesAlmostNoProcessorTime) {
    RecordingWindow window;
    SetTimer(window.Handle(), 1, 300);
    const auto wallBefore = Clock::now();
    const auto cpuBefore = ThreadCpuTime();
    MSG message;
    ASSERT_TRUE(GetMessageA(message));
    const auto cpu = ThreadCpuTime() - cpuBefore;
    const auto wall = Clock::now() - wallBefore;
    KillTimer(window.Handle(), 1);
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_GE(wall, 295ms);
    EXPECT_LT(cpu, 20ms);
}

}  // namespace
}  // namespace kestrune::test
