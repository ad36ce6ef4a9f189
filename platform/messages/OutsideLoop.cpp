// SPDX-License-Identifier: MIT
#include <kestrune/messages/OutsideLoop.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include <kestrune/messages/WinUser.h>
#include "platform/messages/ThreadQueue.h"

namespace kestrune {

int MessageLoopFd() {
    ThreadQueue* queue = ThreadQueue::Current();
    return queue != nullptr ? queue->LoopFd() : -1;
}

int MessageLoopTimeout() {
    const ThreadQueue* queue = ThreadQueue::Existing();
    if (queue == nullptr) {
        return -1;
    }
    if (queue->HasWaitingWork()) {
        return 0;
    }
    const auto deadline = queue->NextTimerDeadline();
    if (!deadline) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - MonotonicClock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
}

DueMessages DispatchDueMessages(int limit) {
    DueMessages done;
    ThreadQueue* queue = ThreadQueue::Current();
    if (queue == nullptr) {
        return done;
    }
    // One look at the kernel, as the console loop makes one per wait: what it
    // queued is handed out without looking again, and whatever turns ready
    // meanwhile keeps the descriptor readable for the next call.
    Waiting waiting = Waiting::Return;
    MSG msg;
    while (done.dispatched < std::max(limit, 1) && queue->Next(msg, Removal::Remove, waiting)) {
        waiting = Waiting::Queued;
        if (msg.message == WM_QUIT) {
            done.quit = true;
            done.exitCode = static_cast<int>(msg.wParam);
            break;
        }
        ++done.dispatched;
        DispatchMessageA(msg);
    }
    return done;
}

void ReceiveThroughReadinessOnly() {
    if (ThreadQueue* queue = ThreadQueue::Current()) {
        queue->Watches().StopReceivingThroughLoop();
    }
}

}  // namespace kestrune
