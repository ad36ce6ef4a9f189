// SPDX-License-Identifier: MIT
#include "platform/forms/MessagePump.h"

#include <QMetaObject>

#include <utility>

#include <kestrune/application/Application.h>
#include <kestrune/messages/OutsideLoop.h>
#include <kestrune/messages/WinUser.h>
#include "platform/forms/HandlerGuard.h"

namespace kestrune {

namespace {

// Qt waits on the loop descriptor, which shows the readiness set only.
int LoopFdForQt() {
    ReceiveThroughReadinessOnly();
    return MessageLoopFd();
}

}  // namespace

MessagePump::MessagePump(std::function<void(int exitCode)> onQuit)
    : onQuit_(std::move(onQuit)), notifier_(LoopFdForQt(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { OnReadable(); });
}

bool MessagePump::HasPending() {
    MSG msg;
    return PeekMessageA(msg, PM_NOREMOVE);
}

bool MessagePump::DispatchPending() {
    for (;;) {
        switch (DispatchBatch()) {
        case Outcome::Empty:
            return true;
        case Outcome::Quit:
            return false;
        case Outcome::More:
            break;
        }
    }
}

MessagePump::Outcome MessagePump::DispatchBatch() {
    for (int i = 0; i < kBatchSize; ++i) {
        MSG msg;
        if (!PeekMessageA(msg, PM_REMOVE)) {
            return Outcome::Empty;
        }
        if (msg.message == WM_QUIT) {
            ++quitsTaken_;
            const int exitCode = static_cast<int>(msg.wParam);
            Application().QuitReceived(exitCode);
            if (onQuit_) {
                onQuit_(exitCode);
            }
            return Outcome::Quit;
        }
        const unsigned quitsBefore = quitsTaken_;
        RunHandler(nullptr, [&msg] { DispatchMessageA(msg); });
        if (quitsTaken_ != quitsBefore) {
            return Outcome::Quit;
        }
    }
    return Outcome::More;
}

void MessagePump::OnReadable() {
    if (DispatchBatch() != Outcome::More || continuationQueued_) {
        return;
    }
    // The rest waits for the next turn of the toolkit's loop, so that input
    // and painting get their turn. The descriptor alone may not bring the
    // pump back: a timer that the queue found due when it last polled is kept
    // as a flag, not as a readable descriptor.
    continuationQueued_ = true;
    QMetaObject::invokeMethod(
        &notifier_,
        [this] {
            continuationQueued_ = false;
            OnReadable();
        },
        Qt::QueuedConnection);
}

}  // namespace kestrune
