// SPDX-License-Identifier: MIT
#include "QueueTestSupport.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

#include "platform/messages/IoWatch.h"
#include "platform/messages/TimerLimit.h"

namespace kestrune::test {

// The receiver captures this, so the object must stay where it was built. handle_ is also
// initialised before received_, so no message may be delivered until the constructor has finished.
RecordingWindow::RecordingWindow()
    : handle_(AllocateHWnd([this](TMessage& message) {
          // Recording comes first, so a message still counts when onMessage throws.
          received_.push_back(message);
          if (onMessage) {
              onMessage(message);
          }
      })) {}

RecordingWindow::~RecordingWindow() {
    // This runs before the members are destroyed, while the receiver's captures are still valid.
    DeallocateHWnd(handle_);
}

std::size_t RecordingWindow::Count(UINT message) const {
    return static_cast<std::size_t>(
        std::count_if(received_.begin(), received_.end(), [message](const TMessage& m) { return m.Msg == message; }));
}

bool TakeNextMessage(MSG& message, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!PeekMessageA(message, PM_REMOVE)) {
        // The cast drops fractions: with 4.6 ms left this gives 4, and the wait below adds 1 so as
        // not to wake too early.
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
    // A zero timeout makes this a check without waiting.
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void QueueTest::SetUp() {
    DrainMessages();
    before_.emplace();
}

void QueueTest::TearDown() {
    // Undoes a limit lowered by a test, even one that ended early at a failed ASSERT.
    SetTimerLimit(10000);
    EXPECT_TRUE(before_->Unchanged()) << "a window was left open or a timer left running";
    DrainMessages();
}

}  // namespace kestrune::test
