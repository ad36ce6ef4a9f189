// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaObject>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <kestrune/application/Application.h>
#include <kestrune/messages/WinUser.h>
#include "WidgetTest.h"
#include "platform/components/Exceptions.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/MessagePump.h"

namespace kestrune::testing {
namespace {

using MessagePumpTest = WidgetTest;

TEST_F(MessagePumpTest, PostedMessagesAndTimerTicksFlowWhileAModalBoxIsOpen) {
    TaskPoster poster;
    bool postedDuringBox = false;
    int ticksDuringBox = 0;
    poster.onTimer = [&] {
        if (QApplication::activeModalWidget() != nullptr) {
            ++ticksDuringBox;
        }
    };
    // The box stays open until both have been seen from its nested loop.
    ModalBoxAnswerer answerer(ModalBoxAnswerer::ClickFirstButton,
                              [&] { return postedDuringBox && ticksDuringBox > 0; });
    poster.Post([&] {
        ASSERT_NE(SetTimer(poster.Window(), 1, 10), 0u);
        poster.Post([&] { postedDuringBox = QApplication::activeModalWidget() != nullptr; });
        ShowMessage("Waiting for the queue");
    });

    Application().ProcessMessages();
    KillTimer(poster.Window(), 1);

    EXPECT_TRUE(postedDuringBox);
    EXPECT_GT(ticksDuringBox, 0);
    EXPECT_EQ(answerer.Boxes().size(), 1u);
}

TEST_F(MessagePumpTest, AFloodOfMessagesLeavesTheToolkitItsTurn) {
    constexpr int kCount = 1000;
    TaskPoster poster;
    int dispatched = 0;
    int dispatchedWhenToolkitRan = -1;
    for (int i = 0; i < kCount; ++i) {
        poster.Post([&] {
            // Queued behind the pump's own turn: without batches it would
            // only run once the whole flood is through.
            if (++dispatched == 1) {
                QMetaObject::invokeMethod(
                    qApp, [&] { dispatchedWhenToolkitRan = dispatched; }, Qt::QueuedConnection);
            }
        });
    }
    ASSERT_TRUE(WaitFor([&] { return dispatched == kCount && dispatchedWhenToolkitRan >= 0; }));
    EXPECT_LE(dispatchedWhenToolkitRan, MessagePump::kBatchSize);
}

// Each call waits for a toolkit event or a message, rather than returning at
// once and leaving its caller to spin.
TEST_F(MessagePumpTest, HandleMessageWaitsForTheNextMessage) {
    TaskPoster poster;
    int ticks = 0;
    poster.onTimer = [&] {
        ++ticks;
    };
    ASSERT_NE(SetTimer(poster.Window(), 1, 50), 0u);
    int calls = 0;
    while (ticks == 0) {
        Application().HandleMessage();
        ++calls;
    }
    KillTimer(poster.Window(), 1);
    EXPECT_LT(calls, 20);
}

// The loop ends once per process, so these run in a child process each.
using MessagePumpDeathTest = MessagePumpTest;

TEST_F(MessagePumpDeathTest, RunDispatchesUntilTheQuitMessageAndReturnsItsCode) {
    EXPECT_EXIT(
        {
            TaskPoster poster;
            std::vector<int> order;
            poster.Post([&] { order.push_back(1); });
            poster.Post([&] {
                order.push_back(2);
                PostQuitMessage(7);
            });
            // Posted before the quit message takes effect: still dispatched.
            poster.Post([&] { order.push_back(3); });
            const int code = Application().Run();
            std::_Exit(order == std::vector<int>{1, 2, 3} ? code : 99);
        },
        ::testing::ExitedWithCode(7), "");
}

// As on the platform: the box closes, its handler returns, nothing else is
// dispatched, the loop ends; and a box shown afterwards (while the program
// shuts down) still opens.
TEST_F(MessagePumpDeathTest, TheQuitMessageEndsAnOpenModalBoxAndThenTheLoop) {
    EXPECT_EXIT(
        {
            TaskPoster poster;
            bool handlerReturned = false;
            bool dispatchedAfterQuit = false;
            poster.Post([&] {
                poster.Post([] { Application().Terminate(); });
                ShowMessage("Nobody answers this box");
                handlerReturned = true;
                poster.Post([&] { dispatchedAfterQuit = true; });
            });
            const int code = Application().Run();
            if (dispatchedAfterQuit) {
                std::_Exit(98);
            }
            ModalBoxAnswerer answerer;
            ShowMessage("Shutting down");
            const bool shownAfterLoop = answerer.Boxes().size() == 1;
            std::_Exit(handlerReturned && shownAfterLoop ? code : 99);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrune::testing
