// SPDX-License-Identifier: MIT
#include "bench/QtPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <memory>

#include <kestrune/adapters/QtMessageLoop.h>
#include <kestrune/messages/OutsideLoop.h>
#include <kestrune/messages/WinUser.h>

namespace kestrune::bench {

namespace {

std::unique_ptr<QCoreApplication>& TheApplication() {
    static std::unique_ptr<QCoreApplication> application;
    return application;
}

}  // namespace

void EnsureQtApplication() {
    static int argc = 1;
    static char name[] = "tcp_bench";
    static char* argv[] = {name, nullptr};
    if (!TheApplication()) {
        TheApplication() = std::make_unique<QCoreApplication>(argc, argv);
    }
}

void EndQtApplication() {
    TheApplication().reset();
}

Outcome OnQtThreadOfItsOwn(const std::function<Outcome()>& work) {
    EnsureQtApplication();
    Outcome outcome;
    const std::unique_ptr<QThread> thread(QThread::create([&] { outcome = Guarded(work); }));
    thread->start();
    thread->wait();
    return outcome;
}

namespace {

// Wakes Qt's wait now and then, so that the deadline is seen even when
// nothing else happens.
bool RunQtUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QTimer wakeUps;
    wakeUps.start(100);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace

bool PumpThroughQtUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    EnsureQtApplication();
    ReceiveThroughReadinessOnly();
    QSocketNotifier notifier(MessageLoopFd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [] {
        MSG msg;
        while (PeekMessageA(msg, PM_REMOVE)) {
            DispatchMessageA(msg);
        }
    });
    return RunQtUntil(done, timeout);
}

bool PumpThroughQtAdapterUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    EnsureQtApplication();
    const QtMessageLoop adapter([](int) {});
    return RunQtUntil(done, timeout);
}

}  // namespace kestrune::bench
