// SPDX-License-Identifier: MIT
#pragma once
// Runs the thread's message queue inside the toolkit's event loop.
//
// The toolkit watches the queue's pollable descriptor; when it turns readable,
// the pump takes messages with PeekMessageA and dispatches them. Because the
// toolkit's loops (the main one and every modal one nested in it) watch the
// same descriptor, posted messages and timer ticks keep flowing while a modal
// box is open, as they do on Windows.

#include <QSocketNotifier>

#include <functional>

namespace kestrune {

class MessagePump {
public:
    // Messages dispatched per turn: enough to keep up with any flood, few
    // enough that painting and input are not starved by one.
    static constexpr int kBatchSize = 64;

    // Watches the calling thread's queue. `onQuit` runs when the quit
    // message is taken (after the application object has been told), to end
    // whatever loops run.
    explicit MessagePump(std::function<void(int exitCode)> onQuit);
    MessagePump(const MessagePump&) = delete;
    MessagePump& operator=(const MessagePump&) = delete;

    // Dispatches everything the queue holds, without waiting; stops early at
    // the quit message. Returns false when it took the quit message.
    bool DispatchPending();
    // True when the queue has a message to give.
    static bool HasPending();

private:
    enum class Outcome { Empty, More, Quit };

    Outcome DispatchBatch();
    void OnReadable();

    std::function<void(int exitCode)> onQuit_;
    QSocketNotifier notifier_;
    bool continuationQueued_ = false;
    // Counts quit messages taken, so that a batch whose handler took one in a
    // nested loop stops as well.
    unsigned quitsTaken_ = 0;
};

}  // namespace kestrune
