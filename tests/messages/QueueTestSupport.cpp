#include "QueueTestSupport.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

#include "platform/messages/IoWatch.h"
#include "platform/messages/TimerLimit.h"
#include "platform/messages/WindowTable.h"

namespace kestrune::test {

RecordingWindow::RecordingWindow()
    : handle_(AllocateHWnd([this](TMessage& message) {
          received_.push_back(message);
          if (onMessage) {
              onMessage(message);
          }
      })) {}

RecordingWindow::~RecordingWindow() {
    DeallocateHWnd(handle_);
}

std::size_t RecordingWindow::Count(UINT message) const {
    return static_cast<std::size_t>(
        std::count_if(received_.begin(), received_.end(), [message](const TMessage& m) { return m.Msg == message; }));
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    constexpr UINT_PTR kWatchdogId = 0x5744;
    bool expired = false;
    const HWND watchdog = AllocateHWnd([&expired](TMessage& message) {
        if (message.Msg == WM_TIMER) {
            expired = true;
        }
    });
    SetTimer(watchdog, kWatchdogId, static_cast<UINT>(limit.count()));
    // The clock check covers a flood of posted messages, which keeps the
    // watchdog's tick from ever coming out of the queue.
    const auto deadline = Clock::now() + limit;
    bool reached = done();
    while (!reached && !expired && Clock::now() < deadline) {
        MSG message;
        if (!GetMessageA(message)) {
            ADD_FAILURE() << "unexpected quit message";
            break;
        }
        DispatchMessageA(message);
        reached = done();
    }
    DeallocateHWnd(watchdog);
    return reached;
}

void PumpPending() {
    MSG message;
    while (PeekMessageA(message, PM_REMOVE)) {
        DispatchMessageA(message);
    }
}

bool TakeNextMessage(MSG& message, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!PeekMessageA(message, PM_REMOVE)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            return false;
        }
        pollfd entry{MessageLoopFd(), POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>(left.count()) + 1);
    }
    return true;
}

bool IsReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void QueueTest::SetUp() {
    MSG message;
    while (PeekMessageA(message, PM_REMOVE)) {
    }
    windowsBefore_ = LiveWindowCount();
    timersBefore_ = LiveTimerCount();
}

void QueueTest::TearDown() {
    SetTimerLimit(10000);
    EXPECT_EQ(LiveWindowCount(), windowsBefore_) << "a window was left open";
    EXPECT_EQ(LiveTimerCount(), timersBefore_) << "a timer was left running";
    MSG message;
    while (PeekMessageA(message, PM_REMOVE)) {
    }
}

}  // namespace kestrune::test
