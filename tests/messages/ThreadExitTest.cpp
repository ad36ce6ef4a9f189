// SPDX-License-Identifier: MIT
// A thread's queue goes with the thread; code that runs after that (thread
// exit handlers, static destructors) finds every call a harmless no-op.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include <kestrune/messages/WinUser.h>
#include "QueueTestSupport.h"
#include "SocketPair.h"
#include "platform/messages/IoWatch.h"
#include "platform/messages/TimerLimit.h"
#include "platform/messages/WindowTable.h"
#include "tests/support/OpenDescriptors.h"

namespace kestrune::test {
namespace {

using testing::OpenDescriptorCount;

// What the calls made after the queue's destruction returned.
struct LateResults {
    // Apart from ran, the fields start at values the test does not expect, so a late call that
    // never stored its result fails the check instead of passing by default.
    bool ran = false;
    bool posted = true;
    bool killed = true;
    bool isWindow = true;
    LRESULT sent = -1;
    bool peeked = true;
    bool got = true;
    UINT gotMessage = 0;
    int loopFd = 0;
    HWND allocated = 1;
    UINT_PTR timerSet = 1;
};
// An ordinary global, not a thread_local: the worker fills it in while exiting, and the main
// thread reads it after the join.
LateResults late;
int watchedFd = -1;

// Constructed before the thread's queue, hence destroyed after it.
struct LateUser {
    HWND window = 0;
    std::unique_ptr<IoWatch> watch;

    ~LateUser() {
        late.ran = true;
        late.posted = PostMessageA(window, WM_USER, 0, 0);
        late.killed = KillTimer(window, 1);
        DeallocateHWnd(window);
        // Released by hand so that the watch's removal takes its place among the late calls, after
        // its window has been given up.
        watch.reset();
        late.isWindow = IsWindow(window);
        late.sent = SendMessageA(window, WM_USER, 0, 0);
        MSG message;
        late.peeked = PeekMessageA(message, PM_REMOVE);
        // Returning false is not enough for a loop that looks at the message itself, so the
        // WM_QUIT stored here is checked as well.
        late.got = GetMessageA(message);
        late.gotMessage = message.message;
        // Must return although no message can arrive any more; if it blocked, the thread would
        // never finish and the join in the test would hang.
        WaitMessage();
        PostQuitMessage(1);
        late.loopFd = MessageLoopFd();
        late.allocated = AllocateHWnd([](TMessage&) {});
        late.timerSet = SetTimer(window, 2, 10);
        // The descriptor is still open, because the test's SocketPair outlives the worker, so
        // setting an interest here fails for want of a queue and not for a bad descriptor.
        IoWatch another(watchedFd, [](unsigned, const LoopReceipt*) {});
        another.SetInterest(IoEvent::Readable);
    }
};
thread_local LateUser lateUser;

// Lives in a window's receiver; runs while the queue is being destroyed.
struct ReleasesOnDestruction {
    HWND other = 0;
    ~ReleasesOnDestruction() {
        // The target is another window of the same queue, which may or may not have been torn down
        // already; these three calls must cope with either.
        PostMessageA(other, WM_USER, 0, 0);
        KillTimer(other, 1);
        DeallocateHWnd(other);
    }
};

TEST(ThreadExit, CallsAfterTheQueueIsGoneAreHarmlessNoOps) {
    SocketPair pair;
    watchedFd = pair.local.Get();
    const std::size_t windowsBefore = LiveWindowCount();
    const std::size_t timersBefore = LiveTimerCount();
    // Counted with the socket pair already open, so the pair cancels out in the comparison at the
    // end.
    const std::size_t descriptorsBefore = OpenDescriptorCount();

    std::thread worker([windowsBefore] {
        // This first use sets up the thread's LateUser before AllocateHWnd below brings in the
        // queue. Thread-local objects are destroyed in reverse order, so moving this line down
        // would make the late calls run too early.
        LateUser& user = lateUser;
        user.window = AllocateHWnd([](TMessage&) {});
        SetTimer(user.window, 1, 10);
        user.watch = std::make_unique<IoWatch>(watchedFd, [](unsigned, const LoopReceipt*) {});
        user.watch->SetInterest(IoEvent::Readable);

        const HWND other = AllocateHWnd([](TMessage&) {});
        SetTimer(other, 1, 10);
        auto releaser = std::make_shared<ReleasesOnDestruction>();
        releaser->other = other;
        // The handle is dropped on purpose: only the queue's own destruction can release this
        // window. The local releaser goes when the lambda returns, which leaves the receiver
        // holding the last reference.
        AllocateHWnd([releaser](TMessage&) {});
        // Stays undelivered, so the queue is destroyed with a message still in it.
        PostMessageA(other, WM_USER, 0, 0);
        EXPECT_EQ(LiveWindowCount(), windowsBefore + 3);
    });
    // The join returns only after the worker's thread-local destructors have run, so late is
    // complete and can be read without a lock.
    worker.join();

    EXPECT_TRUE(late.ran);
    EXPECT_FALSE(late.posted);
    EXPECT_FALSE(late.killed);
    EXPECT_FALSE(late.isWindow);
    EXPECT_EQ(late.sent, 0);
    EXPECT_FALSE(late.peeked);
    EXPECT_FALSE(late.got);
    EXPECT_EQ(late.gotMessage, WM_QUIT) << "a loop still running must end";
    EXPECT_EQ(late.loopFd, -1) << "the queue was created again";
    EXPECT_EQ(late.allocated, 0u);
    EXPECT_EQ(late.timerSet, 0u);

    EXPECT_EQ(LiveWindowCount(), windowsBefore);
    EXPECT_EQ(LiveTimerCount(), timersBefore);
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore) << "the thread's descriptors were not closed";
}

TEST(ThreadExit, EachThreadHasItsOwnQueue) {
    const int mainLoop = MessageLoopFd();
    const HWND mainWindow = AllocateHWnd([](TMessage&) {});
    int workerLoop = -1;
    bool postedAcross = true;
    bool killedAcross = true;
    std::thread worker([&] {
        workerLoop = MessageLoopFd();
        // Windows belong to the thread that made them.
        postedAcross = PostMessageA(mainWindow, WM_USER, 0, 0);
        // Has to be without effect from a foreign thread; the IsWindow check after the join shows
        // that the window survived.
        DeallocateHWnd(mainWindow);
        killedAcross = KillTimer(mainWindow, 1);
    });
    worker.join();
    // The main thread's descriptor stays open while the worker asks for its own, so equal numbers
    // could only mean a shared loop.
    EXPECT_NE(workerLoop, mainLoop);
    EXPECT_FALSE(postedAcross);
    EXPECT_FALSE(killedAcross);
    EXPECT_TRUE(IsWindow(mainWindow));
    DeallocateHWnd(mainWindow);
}

}  // namespace
}  // namespace kestrune::test
