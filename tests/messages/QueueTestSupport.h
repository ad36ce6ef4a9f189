// SPDX-License-Identifier: MIT
#pragma once
// Helpers for driving the calling thread's queue in tests with bounded waits.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include "tests/support/MessageLoop.h"

namespace kestrune::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::DrainMessages;
using testing::LiveHandleCounts;
using testing::RunUntil;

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
    std::optional<LiveHandleCounts> before_;
};

}  // namespace kestrune::test
