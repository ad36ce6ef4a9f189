// SPDX-License-Identifier: MIT
#include "bench/QtPump.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <stdexcept>

#include <kestrune/adapters/QtMessageLoop.h>
#include <kestrune/messages/OutsideLoop.h>
#include <kestrune/messages/WinUser.h>
#include "bench/EchoChecker.h"
#include "bench/LoopbackServer.h"
#include "bench/Measure.h"

namespace kestrune::bench {

namespace {

// Runs benchmark work under Qt's event loop, on one application object made on first need and kept
// until EndQtApplication. The pumps share RunQtUntil, which processes Qt events until a condition
// holds or the deadline passes; they differ in how the thread's messages reach Qt, by a notifier
// on the loop's descriptor or by the adapter. QtNotifierTrips uses no messages: it drives a plain
// socket from a notifier, on a QThread.
std::unique_ptr<QCoreApplication>& TheApplication() {
    static std::unique_ptr<QCoreApplication> application;
    return application;
}

}  // namespace

void EnsureQtApplication() {
    // Static because QCoreApplication keeps references to argc and argv, which must stay valid as
    // long as it exists.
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
    // The wait ends after the work has returned, so outcome is complete and no longer shared when
    // it is read.
    thread->wait();
    return outcome;
}

namespace {

// Wakes Qt's wait now and then, so that the deadline is seen even when
// nothing else happens.
bool RunQtUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QTimer wakeUps;
    wakeUps.start(100);
    // The deadline is checked only between waits, so a time-out may be noticed about one timer
    // tick, 100 ms, late.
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
        // Empties the queue, since one activation may stand for several messages.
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

// Keeps one message in flight: the first ask starts the exchange, and each completed echo sends
// the next from the notifier's handler.
Outcome QtNotifierTrips(std::uint16_t port, int count) {
    return OnQtThreadOfItsOwn([port, count] {
        const UniqueFd socket = ConnectLoopback(port);
        ::fcntl(socket.Get(), F_SETFL, ::fcntl(socket.Get(), F_GETFL) | O_NONBLOCK);
        EchoChecker checker(count);
        std::array<char, 4096> buffer{};
        std::string failure;
        const auto ask = [&] {
            const auto message = checker.Message();
            // The socket does not block, so a full buffer shows up here as a short or failed send
            // and ends the run.
            if (::send(socket.Get(), message.data(), message.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(message.size())) {
                failure = "send took less than a message";
            }
        };
        QSocketNotifier notifier(socket.Get(), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
            const ssize_t received = ::recv(socket.Get(), buffer.data(), buffer.size(), 0);
            if (received <= 0) {
                // EAGAIN and EINTR leave the trip open for the next activation; end of stream or
                // another error ends the run.
                if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
                    failure = "the echo ended";
                }
                return;
            }
            // An echo arriving in pieces completes the trip only with its last piece. With a count
            // of 3, the handler asks twice, after the first and second echoes.
            if (checker.Take({buffer.data(), static_cast<std::size_t>(received)}) && !checker.Done()) {
                ask();
            }
        });
        // Counter and clock start once the connection and notifier exist, so set-up stays out of
        // the figures.
        const std::optional<SyscallCounter> counter(std::in_place);
        const auto start = Clock::now();
        ask();
        const bool finished = RunQtUntil([&] { return checker.Done() || checker.Failed() || !failure.empty(); },
                                         std::chrono::seconds(60));
        // A failure already recorded takes precedence over the time-out; with neither,
        // TripsOutcome judges by the checker.
        return TripsOutcome(checker, start, counter, failure.empty() && !finished ? "timed out" : failure);
    });
}

}  // namespace kestrune::bench
