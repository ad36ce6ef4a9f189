// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The calling thread's message loop driven by Qt's event loop: the
/// components of the thread (sockets, timers, TSimpleTCPClient) run while
/// QCoreApplication::exec(), a QEventLoop or a modal dialog runs.
///
/// Header-only: it calls only what libkestrune-net exports, so a program
/// links Kestrune::net and Qt6::Core and nothing else.
///
/// \code
/// QCoreApplication app(argc, argv);
/// kestrune::QtMessageLoop loop;
/// auto client = kestrune::MakeComponent<kestrune::TSimpleTCPClient>();
/// ...
/// return app.exec();
/// \endcode

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <functional>
#include <utility>

#include <kestrune/adapters/AdapterTurn.h>
#include <kestrune/messages/OutsideLoop.h>

namespace kestrune {

/// Folds the calling thread's message loop into the Qt event loop of the
/// same thread, for as long as it lives.
///
/// \linkswith{net}
///
/// Qt watches the loop descriptor with a QSocketNotifier and dispatches what
/// is due whenever it is readable; a batch that stops at its limit continues
/// at the next turn of Qt's loop, after Qt's own events. The thread's sockets
/// receive through readiness (ReceiveThroughReadinessOnly) from then on.
/// An exception that escapes a handler is reported through
/// Application().HandleException(), as under TApplication::Run.
class QtMessageLoop {
public:
    /// Called when the thread's quit message is taken (PostQuitMessage or
    /// Application().Terminate()), with its exit code.
    using QuitHandler = std::function<void(int exitCode)>;

    /// Starts watching; lives on, and must be destroyed on, the calling
    /// thread, which needs a Qt event loop (QCoreApplication's, or a QThread's).
    /// \param onQuit called for the quit message, after the application object
    ///        has been told; by default it ends the thread's Qt event loop
    ///        with the exit code.
    explicit QtMessageLoop(QuitHandler onQuit = EndQtLoop)
        : onQuit_(std::move(onQuit)), notifier_(ReadinessOnlyLoopFd(), QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { Turn(); });
        // Work that the descriptor does not show waits for the next turn of
        // Qt's loop, so that Qt's own events are not starved by a flood.
        again_.setSingleShot(true);
        QObject::connect(&again_, &QTimer::timeout, &notifier_, [this] { Turn(); });
        // Messages posted before the loop existed show on the descriptor;
        // a timer found due earlier does not.
        again_.start(0);
    }
    QtMessageLoop(const QtMessageLoop&) = delete;
    QtMessageLoop& operator=(const QtMessageLoop&) = delete;

    /// Messages dispatched per turn of Qt's loop.
    static constexpr int BatchSize = 64;

private:
    static int ReadinessOnlyLoopFd() {
        ReceiveThroughReadinessOnly();
        return MessageLoopFd();
    }

    static void EndQtLoop(int exitCode) {
        // QCoreApplication::exit ends the main thread's loops only.
        if (QCoreApplication::instance() != nullptr &&
            QCoreApplication::instance()->thread() == QThread::currentThread()) {
            QCoreApplication::exit(exitCode);
        } else if (QThread* thread = QThread::currentThread()) {
            thread->exit(exitCode);
        }
    }

    void Turn() {
        // The quit handler may end this object with the loop it ends.
        if (TakeAdapterTurn(BatchSize, onQuit_).quit) {
            return;
        }
        if (MessageLoopTimeout() == 0 && !again_.isActive()) {
            again_.start(0);
        }
    }

    QuitHandler onQuit_;
    QSocketNotifier notifier_;
    QTimer again_;
};

}  // namespace kestrune
