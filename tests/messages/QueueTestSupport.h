#pragma once
// Helpers for driving the calling thread's queue in tests with bounded waits.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/messages/WinUser.h"

namespace kestrune::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A window that keeps every message it receives.
class RecordingWindow {
public:
    RecordingWindow();
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    HWND Handle() const { return handle_; }
    const std::vector<TMessage>& Received() const { return received_; }
    std::size_t Count(UINT message) const;
    // Runs inside the receiver after the message is recorded.
    std::function<void(TMessage&)> onMessage;

private:
    HWND handle_;
    std::vector<TMessage> received_;
};

// Takes messages with GetMessageA and dispatches them until `done` answers
// true (returns true) or `limit` passes (returns false). A watchdog timer on
// a window of its own bounds the wait, so a missing event fails the test
// instead of hanging it. A waiting GetMessageA ends only for a message, so
// the condition must come with one (a watch callback posts, for instance).
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms);

// Takes and dispatches what is waiting now, without waiting.
void PumpPending();

// Waits, at most `limit`, until the queue has a message to give, and takes
// it without dispatching it. Watches the loop descriptor the way another
// event loop would.
bool TakeNextMessage(MSG& message, std::chrono::milliseconds limit = 5000ms);

bool IsReadable(int fd);
std::chrono::nanoseconds ThreadCpuTime();

// Starts each test from an empty queue and checks that it leaves no window
// or timer behind.
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::size_t windowsBefore_ = 0;
    std::size_t timersBefore_ = 0;
};

}  // namespace kestrune::test
