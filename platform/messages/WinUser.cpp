// SPDX-License-Identifier: MIT
#include <kestrune/messages/WinUser.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/messages/MonotonicClock.h"
#include "platform/messages/ThreadQueue.h"

namespace kestrune {
namespace {

// Carries out the window, message and timer calls on the calling thread's ThreadQueue, which each
// call looks up anew, answering with a neutral result when there is none. A message reaches a
// receiver by one of two routes: SendMessageA calls it directly, while PostMessageA queues it
// until GetMessageA or PeekMessageA takes it out and DispatchMessageA passes it on. Timer ticks
// take the second route and may end in a callback instead of the receiver.
constexpr UINT kMinimumTimerMs = 10;
constexpr UINT kMaximumTimerMs = 0x7FFFFFFF;

LRESULT CallReceiver(const WindowReceiver& receiver, UINT message, WPARAM wParam, LPARAM lParam) {
    // Result starts at 0, which is the answer when the receiver is empty or leaves it alone.
    TMessage record{message, wParam, lParam, 0};
    if (receiver) {
        receiver(record);
    }
    return record.Result;
}

}  // namespace

HWND AllocateHWnd(WindowReceiver receiver) {
    ThreadQueue* queue = ThreadQueue::Current();
    return queue != nullptr ? queue->Windows().Add(std::move(receiver)) : 0;
}

void DeallocateHWnd(HWND window) {
    ThreadQueue* queue = ThreadQueue::Existing();
    if (queue == nullptr || !queue->Windows().Contains(window)) {
        return;
    }
    // WindowTable::Remove knows nothing of timers, so they are ended here, before the receiver's
    // destruction can run code of its captures.
    queue->KillTimers(window);
    queue->Windows().Remove(window);
}

bool IsWindow(HWND window) {
    ThreadQueue* queue = ThreadQueue::Existing();
    return queue != nullptr && queue->Windows().Contains(window);
}

bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ThreadQueue* queue = ThreadQueue::Existing();
    return queue != nullptr && queue->Post(MSG{window, message, wParam, lParam});
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ThreadQueue* queue = ThreadQueue::Existing();
    if (queue == nullptr) {
        return 0;
    }
    // The copy keeps the receiver alive if it deallocates its own window.
    const auto receiver = queue->Windows().Receiver(window);
    return receiver ? CallReceiver(*receiver, message, wParam, lParam) : 0;
}

bool GetMessageA(MSG& msg) {
    ThreadQueue* queue = ThreadQueue::Current();
    if (queue == nullptr) {
        // The thread's queue is gone; a loop still asking is told to end.
        msg = MSG{0, WM_QUIT, 0, 0};
        return false;
    }
    queue->Next(msg, Removal::Remove, Waiting::Block);
    // The message is filled in either way, so a loop that stops on false never dispatches WM_QUIT.
    return msg.message != WM_QUIT;
}

bool PeekMessageA(MSG& msg, UINT removeFlags) {
    ThreadQueue* queue = ThreadQueue::Current();
    if (queue == nullptr) {
        return false;
    }
    // Only the PM_REMOVE bit counts; other flags are ignored.
    const Removal removal = (removeFlags & PM_REMOVE) != 0 ? Removal::Remove : Removal::Keep;
    return queue->Next(msg, removal, Waiting::Return);
}

void WaitMessage() {
    ThreadQueue* queue = ThreadQueue::Current();
    if (queue == nullptr) {
        return;
    }
    MSG ignored;
    // Keep leaves the message queued for the next GetMessageA or PeekMessageA; only this copy is
    // dropped.
    queue->Next(ignored, Removal::Keep, Waiting::Block);
}

LRESULT DispatchMessageA(const MSG& msg) {
    ThreadQueue* queue = ThreadQueue::Existing();
    if (queue == nullptr) {
        return 0;
    }
    // A message whose window has gone since it was posted ends here, a timer's callback included.
    const auto receiver = queue->Windows().Receiver(msg.hwnd);
    if (!receiver) {
        return 0;
    }
    // A tick's lParam is the key to its callback. When the queue has none for it, the tick goes to
    // the receiver like any other message.
    if (msg.message == WM_TIMER && msg.lParam != 0) {
        if (const TIMERPROC callback = queue->TimerCallback(msg.lParam)) {
            callback(msg.hwnd, WM_TIMER, msg.wParam, MonotonicTickMs());
            return 0;
        }
    }
    return CallReceiver(*receiver, msg.message, msg.wParam, msg.lParam);
}

void PostQuitMessage(int exitCode) {
    if (ThreadQueue* queue = ThreadQueue::Current()) {
        queue->RequestQuit(exitCode);
    }
}

LRESULT DefWindowProcA(HWND, UINT message, WPARAM, LPARAM) {
    // Answering 1 lets the session end; nothing else has a default effect.
    return message == WM_QUERYENDSESSION ? 1 : 0;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC callback) {
    ThreadQueue* queue = ThreadQueue::Existing();
    // Id 0 is refused: its success would read as failure to the caller.
    if (queue == nullptr || id == 0) {
        return 0;
    }
    // A period of 0 or 3 becomes 10 ms, and 0x80000000 becomes 0x7FFFFFFF.
    const UINT periodMs = std::clamp(elapseMs, kMinimumTimerMs, kMaximumTimerMs);
    return queue->SetTimer(window, id, std::chrono::milliseconds(periodMs), callback) ? id : 0;
}

bool KillTimer(HWND window, UINT_PTR id) {
    ThreadQueue* queue = ThreadQueue::Existing();
    return queue != nullptr && queue->KillTimer(window, id);
}

}  // namespace kestrune
