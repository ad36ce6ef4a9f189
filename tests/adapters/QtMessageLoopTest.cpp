// SPDX-License-Identifier: MIT
// The Qt adapter, as a program uses it: Qt's event loop runs, and the
// thread's components run inside it.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <kestrune/adapters/QtMessageLoop.h>
#include <kestrune/messages/WinUser.h>
#include "tests/adapters/EchoPeer.h"
#include "tests/adapters/RoundTrips.h"

namespace kestrune::testing {
namespace {

constexpr int kWatchdogMs = 10000;
constexpr int kWatchdogExitCode = -99;

// Runs Qt's main loop until it is told to exit, or fails at the watchdog.
// (Once QCoreApplication::exit() has been called, only exec() of the
// application runs a loop again.)
int RunQtLoop() {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kWatchdogExitCode); });
    watchdog.start(kWatchdogMs);
    return QCoreApplication::exec();
}

class QtRoundTrips : public ::testing::TestWithParam<ReadPath> {};

TEST_P(QtRoundTrips, EveryEchoComesBackThroughQtsLoop) {
    const EchoPeer peer;
    const QtMessageLoop adapter;
    RoundTrips trips(peer.Port(), GetParam(), 300, [] { PostQuitMessage(0); });
    EXPECT_EQ(RunQtLoop(), 0) << "watchdog fired after " << trips.Received() << " echoes";
    EXPECT_TRUE(trips.Succeeded()) << trips.Failure();
}

INSTANTIATE_TEST_SUITE_P(ReadPaths, QtRoundTrips, ::testing::Values(ReadPath::OnRead, ReadPath::OnDataAvailable),
                         [](const ::testing::TestParamInfo<ReadPath>& param) {
                             return param.param == ReadPath::OnRead ? "OnRead" : "OnDataAvailable";
                         });

TEST(QtMessageLoop, TimersTickAndTheQuitMessageEndsQtsLoopWithItsCode) {
    const QtMessageLoop adapter;
    int ticks = 0;
    const HWND window = AllocateHWnd([&ticks](TMessage& message) {
        if (message.Msg == WM_TIMER && ++ticks == 3) {
            PostQuitMessage(7);
        }
    });
    SetTimer(window, 1, 20);
    EXPECT_EQ(RunQtLoop(), 7);
    EXPECT_EQ(ticks, 3);
    DeallocateHWnd(window);
}

TEST(QtMessageLoop, MessagesPostedBeforeTheAdapterRunInItsFirstTurn) {
    bool handled = false;
    const HWND window = AllocateHWnd([&handled](TMessage& message) {
        if (message.Msg == WM_USER) {
            handled = true;
            PostQuitMessage(0);
        }
    });
    PostMessageA(window, WM_USER, 0, 0);
    const QtMessageLoop adapter;
    EXPECT_EQ(RunQtLoop(), 0);
    EXPECT_TRUE(handled);
    DeallocateHWnd(window);
}

// A modal dialog runs a QEventLoop inside a handler; the thread's sockets
// and timers go on inside it, as under the thread's own loop.
TEST(QtMessageLoop, AHandlerThatRunsANestedLoopStillGetsMessages) {
    constexpr int kNestedWaitMs = 2000;
    const QtMessageLoop adapter;
    bool handledInside = false;
    HWND window = 0;
    QEventLoop* nested = nullptr;
    window = AllocateHWnd([&](TMessage& message) {
        if (message.Msg == WM_USER) {
            QEventLoop loop;
            nested = &loop;
            PostMessageA(window, WM_USER + 1, 0, 0);
            QTimer::singleShot(kNestedWaitMs, &loop, &QEventLoop::quit);
            loop.exec();
            nested = nullptr;
            PostQuitMessage(0);
        } else if (message.Msg == WM_USER + 1 && nested != nullptr) {
            handledInside = true;
            nested->quit();
        }
    });
    PostMessageA(window, WM_USER, 0, 0);
    EXPECT_EQ(RunQtLoop(), 0);
    EXPECT_TRUE(handledInside);
    DeallocateHWnd(window);
}

}  // namespace
}  // namespace kestrune::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
