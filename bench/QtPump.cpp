// SPDX-License-Identifier: MIT
#include "bench/QtPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>

#include <kestrune/messages/WinUser.h>
#include "platform/messages/IoWatch.h"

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

Outcome OnThreadOfItsOwn(const std::function<Outcome()>& work) {
    EnsureQtApplication();
    Outcome outcome;
    std::exception_ptr failure;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            outcome = work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    thread->start();
    thread->wait();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return outcome;
}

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
    // Wakes Qt's wait now and then, so that the deadline is seen even when
    // nothing else happens.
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

}  // namespace kestrune::bench
