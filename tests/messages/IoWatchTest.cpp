// SPDX-License-Identifier: MIT
// Descriptor watches on socket pairs, driven through the message loop.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include "QueueTestSupport.h"
#include "SocketPair.h"
#include "platform/messages/IoWatch.h"
#include "platform/messages/ThreadQueue.h"

namespace kestrune::test {
namespace {

using IoWatches = QueueTest;

// Records what a watch reports and posts a message for each report, so that
// a waiting GetMessageA returns and the test can look.
class WatchProbe {
public:
    IoWatch::Callback Callback() {
        return [this](unsigned events, const LoopReceipt*) {
            reports.push_back(events);
            seen |= events;
            PostMessageA(window_.Handle(), WM_USER, events, 0);
        };
    }
    bool WaitFor(unsigned events) {
        return RunUntil([&] { return (seen & events) == events; });
    }
    std::vector<unsigned> reports;
    unsigned seen = 0;

private:
    RecordingWindow window_;
};

TEST_F(IoWatches, AReadableSocketWakesAWaitingGetMessage) {
    SocketPair pair;
    WatchProbe probe;
    IoWatch watch(pair.local.Get(), probe.Callback());
    watch.SetInterest(IoEvent::Readable);
    EXPECT_EQ(watch.Interest(), IoEvent::Readable);
    EXPECT_EQ(watch.Fd(), pair.local.Get());

    pair.Send();
    ASSERT_TRUE(probe.WaitFor(IoEvent::Readable));
    EXPECT_EQ(probe.reports[0], IoEvent::Readable);
}

TEST_F(IoWatches, InterestDecidesWhichEventsAreReported) {
    SocketPair pair;
    std::vector<unsigned> seen;
    IoWatch watch(pair.local.Get(), [&](unsigned events, const LoopReceipt*) { seen.push_back(events); });

    pair.Send();
    DrainMessages();
    EXPECT_TRUE(seen.empty()) << "a new watch has no interest";

    watch.SetInterest(IoEvent::Writable);
    DrainMessages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], IoEvent::Writable);

    seen.clear();
    watch.SetInterest(IoEvent::Readable | IoEvent::Writable);
    DrainMessages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], IoEvent::Readable | IoEvent::Writable);

    seen.clear();
    watch.SetInterest(0);
    DrainMessages();
    EXPECT_TRUE(seen.empty());
}

TEST_F(IoWatches, APeerThatShutsDownIsReportedAsPeerClosed) {
    SocketPair pair;
    WatchProbe probe;
    IoWatch watch(pair.local.Get(), probe.Callback());
    watch.SetInterest(IoEvent::PeerClosed);
    ::shutdown(pair.remote.Get(), SHUT_WR);
    ASSERT_TRUE(probe.WaitFor(IoEvent::PeerClosed));
    EXPECT_EQ(probe.seen & IoEvent::Readable, 0u) << "reported beyond the interest";

    // A full close also hangs up, which is reported whatever the interest.
    watch.SetInterest(IoEvent::Writable);
    pair.remote.Reset();
    ASSERT_TRUE(probe.WaitFor(IoEvent::HangUp));
}

TEST_F(IoWatches, AHungUpSocketWithoutInterestLetsTheLoopSleep) {
    // epoll reports a hang-up even for an empty mask; a watch nobody listens
    // to must not keep the loop busy.
    SocketPair pair;
    WatchProbe probe;
    IoWatch watch(pair.local.Get(), probe.Callback());
    watch.SetInterest(IoEvent::Readable);
    watch.SetInterest(0);
    pair.remote.Reset();

    RecordingWindow window;
    SetTimer(window.Handle(), 1, 200);
    const auto cpuBefore = ThreadCpuTime();
    ASSERT_TRUE(RunUntil([&] { return window.Count(WM_TIMER) == 1; }));
    KillTimer(window.Handle(), 1);
    EXPECT_TRUE(probe.reports.empty());
    EXPECT_LT(ThreadCpuTime() - cpuBefore, 50ms) << "the loop spun";
}

TEST_F(IoWatches, AnExceptionFromACallbackLeavesTimersRunning) {
    SocketPair pair;
    RecordingWindow window;
    bool thrown = false;
    IoWatch watch(pair.local.Get(), [&](unsigned, const LoopReceipt*) {
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("callback failed");
        }
    });
    watch.SetInterest(IoEvent::Readable);
    SetTimer(window.Handle(), 1, 10);
    std::this_thread::sleep_for(30ms);  // the timer falls due first,
    pair.Send();                        // then the socket: one batch, in that order

    MSG message;
    EXPECT_THROW(PeekMessageA(message, PM_NOREMOVE), std::runtime_error);
    watch.SetInterest(0);
    // The overdue tick comes at once, not whenever something else wakes the loop.
    const auto start = Clock::now();
    ASSERT_TRUE(RunUntil([&] { return window.Count(WM_TIMER) > 0; }));
    EXPECT_LT(Clock::now() - start, 500ms);
    KillTimer(window.Handle(), 1);
}

TEST_F(IoWatches, ACallbackMayDestroyItsOwnWatch) {
    SocketPair pair;
    std::optional<IoWatch> watch;
    auto guard = std::make_shared<int>(5);
    int seenAfter = 0;
    watch.emplace(pair.local.Get(), [&watch, &seenAfter, guard](unsigned, const LoopReceipt*) {
        watch.reset();
        seenAfter = *guard;  // the callback's captures are still alive
    });
    guard.reset();
    watch->SetInterest(IoEvent::Writable);
    DrainMessages();
    EXPECT_FALSE(watch.has_value());
    EXPECT_EQ(seenAfter, 5);
    DrainMessages();
}

TEST_F(IoWatches, AWatchDestroyedByAnEarlierCallbackInTheSameBatchIsNotCalled) {
    SocketPair first;
    SocketPair second;
    std::optional<IoWatch> watches[2];
    int calls = 0;
    for (int i = 0; i < 2; ++i) {
        const int other = 1 - i;
        watches[i].emplace(i == 0 ? first.local.Get() : second.local.Get(), [&, other](unsigned, const LoopReceipt*) {
            ++calls;
            watches[other].reset();
        });
    }
    // Both are writable at once, so both arrive in one epoll batch.
    watches[0]->SetInterest(IoEvent::Writable);
    watches[1]->SetInterest(IoEvent::Writable);
    DrainMessages();
    EXPECT_EQ(calls, 1);
    EXPECT_NE(watches[0].has_value(), watches[1].has_value());
}

TEST_F(IoWatches, AnOldWatchOnAReusedDescriptorNumberLeavesTheNewOneAlone) {
    // The owner closed the descriptor before destroying its watch, and the
    // number came back for a new socket with a new watch.
    auto stale = std::make_unique<SocketPair>();
    const int number = stale->local.Get();
    auto oldWatch = std::make_unique<IoWatch>(number, [](unsigned, const LoopReceipt*) {});
    oldWatch->SetInterest(IoEvent::Readable);
    stale.reset();

    SocketPair fresh;
    ASSERT_TRUE(fresh.local.Get() == number || fresh.remote.Get() == number);
    const int watched = number;
    const int peer = fresh.local.Get() == number ? fresh.remote.Get() : fresh.local.Get();
    WatchProbe probe;
    IoWatch newWatch(watched, probe.Callback());
    newWatch.SetInterest(IoEvent::Readable);
    oldWatch.reset();

    const char byte = 'y';
    ASSERT_EQ(::write(peer, &byte, 1), 1);
    ASSERT_TRUE(probe.WaitFor(IoEvent::Readable));
}

// A deferred call comes once, before the loop's next look at the kernel,
// whatever the interest; one asked for by a deferred call comes in the same
// round, and a watch destroyed meanwhile is not called.
TEST_F(IoWatches, DeferredCallsComeBeforeTheNextLook) {
    SocketPair pair;
    std::vector<int> order;
    std::optional<IoWatch> gone;
    IoWatch first(pair.local.Get(), [&](unsigned events, const LoopReceipt*) {
        EXPECT_EQ(events, IoEvent::Deferred);
        order.push_back(1);
        if (order.size() == 1) {
            first.CallBeforeNextPoll();
        }
    });
    gone.emplace(pair.remote.Get(), [&](unsigned, const LoopReceipt*) { order.push_back(2); });
    first.CallBeforeNextPoll();
    gone->CallBeforeNextPoll();
    gone.reset();
    EXPECT_TRUE(order.empty());

    MSG msg;
    EXPECT_FALSE(PeekMessageA(msg, PM_REMOVE));
    EXPECT_EQ(order, (std::vector<int>{1, 1}));
    EXPECT_FALSE(PeekMessageA(msg, PM_REMOVE));
    EXPECT_EQ(order.size(), 2u);
}

// A loop that has just looked at the descriptors takes what that look queued
// without looking again, in the usual order (posted messages, then quit); it
// looks again only so that a stream of posted messages cannot starve a ready
// descriptor.
TEST_F(IoWatches, QueuedTakesWhatIsQueuedAndLooksOnlyForFairness) {
    ThreadQueue& queue = *ThreadQueue::Current();
    SocketPair pair;
    int reports = 0;
    IoWatch watch(pair.local.Get(), [&](unsigned, const LoopReceipt*) { ++reports; });
    watch.SetInterest(IoEvent::Readable);
    const RecordingWindow window;
    MSG msg;
    EXPECT_FALSE(queue.Next(msg, Removal::Remove, Waiting::Return));  // a look with nothing ready
    pair.Send();

    EXPECT_FALSE(queue.Next(msg, Removal::Remove, Waiting::Queued));
    ASSERT_TRUE(PostMessageA(window.Handle(), WM_USER, 1, 0));
    ASSERT_TRUE(PostMessageA(window.Handle(), WM_USER, 2, 0));
    PostQuitMessage(7);
    for (const auto& [message, wParam] : {std::pair<UINT, WPARAM>{WM_USER, 1}, {WM_USER, 2}, {WM_QUIT, 7}}) {
        ASSERT_TRUE(queue.Next(msg, Removal::Remove, Waiting::Queued));
        EXPECT_EQ(msg.message, message);
        EXPECT_EQ(msg.wParam, wParam);
    }
    EXPECT_FALSE(queue.Next(msg, Removal::Remove, Waiting::Queued));
    EXPECT_EQ(reports, 0);

    constexpr int kPosted = 200;
    for (int i = 0; i < kPosted; ++i) {
        ASSERT_TRUE(PostMessageA(window.Handle(), WM_USER, static_cast<WPARAM>(i), 0));
    }
    int taken = 0;
    while (reports == 0 && queue.Next(msg, Removal::Remove, Waiting::Queued)) {
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(taken));
        ++taken;
    }
    EXPECT_EQ(reports, 1);
    EXPECT_LT(taken, kPosted);
    while (queue.Next(msg, Removal::Remove, Waiting::Queued)) {
    }

    // A plain look without waiting sees the descriptor at once.
    const int reportsBefore = reports;
    EXPECT_FALSE(queue.Next(msg, Removal::Remove, Waiting::Return));
    EXPECT_EQ(reports, reportsBefore + 1);
}

}  // namespace
}  // namespace kestrune::test
