// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <kestrune/application/Application.h>
#include "WidgetTest.h"
#include "platform/components/Exceptions.h"
#include "platform/forms/Button.h"
#include "platform/forms/Dialogs.h"

namespace kestrune::testing {
namespace {

using DialogsTest = WidgetTest;

TEST_F(DialogsTest, ShowMessageIsThePlainBoxCentredOnTheScreen) {
    // Must exist before the box opens: ShowMessage returns only once the box is closed, and it is
    // the answerer's timer, running in the box's own event loop, that records and closes it.
    ModalBoxAnswerer answerer;
    ShowMessage("Hello & goodbye <b>");

    ASSERT_EQ(answerer.Boxes().size(), 1u);
    const ModalBox& box = answerer.Boxes()[0];
    EXPECT_EQ(box.title.toStdString(), Application().Title());
    // The text must arrive unchanged, with the ampersand not taken for a shortcut mark and the tag
    // not taken for markup.
    EXPECT_EQ(box.text, "Hello & goodbye <b>");
    EXPECT_FALSE(box.hasIcon);
    EXPECT_EQ(box.buttons, QStringList{"OK"});
    EXPECT_EQ(box.defaultButton, "OK");
    EXPECT_TRUE(box.applicationModal);
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    // Allows for rounding when sizes are odd: one pixel off in both directions gives a distance of
    // 2.
    EXPECT_LE((box.frame.center() - screenCentre).manhattanLength(), 2);
}

TEST_F(DialogsTest, AShortMessageStillLeavesItsCaptionRoomInTheTitleBar) {
    ModalBoxAnswerer answerer;
    ShowMessage("!");

    ASSERT_EQ(answerer.Boxes().size(), 1u);
    const ModalBox& box = answerer.Boxes()[0];
    // The bold application font is used as an estimate of the title bar's font. The frame must
    // hold the caption in it plus 80 pixels.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    // The caption's text plus the window icon and three title-bar buttons.
    EXPECT_GE(box.frame.width(), QFontMetrics(titleFont).horizontalAdvance(box.title) + 4 * 20);
}

TEST_F(DialogsTest, ShowMessageWrapsLongTextAtHalfTheScreenWidth) {
    std::string text;
    // 60 words of 9 characters each make 540 characters, with a place to break after every word.
    for (int i = 0; i < 60; ++i) {
        text += "wrapping ";
    }
    ModalBoxAnswerer answerer;
    ShowMessage(text);

    ASSERT_EQ(answerer.Boxes().size(), 1u);
    const ModalBox& box = answerer.Boxes()[0];
    const int halfScreen = QGuiApplication::primaryScreen()->geometry().width() / 2;
    // The two bounds together show that the text fills the allowed width before it wraps. On a
    // screen 1920 pixels wide the limit is 960, so widths from 861 to 960 pass.
    EXPECT_LE(box.textWidth, halfScreen);
    EXPECT_GT(box.textWidth, halfScreen - 100);
    EXPECT_GT(box.textHeight, 3 * QFontMetrics(QApplication::font()).height());
}

TEST_F(DialogsTest, ShowMessageClosesOnOkEnterEscapeAndItsCloseBox) {
    const std::vector<std::pair<const char*, ModalBoxAnswerer::Answer>> answers = {
        {"OK", ModalBoxAnswerer::ClickFirstButton},
        {"Enter",
         [](QWidget& box) {
             ModalBoxAnswerer::PressKey(box, Qt::Key_Return);
         }},
        {"Esc",
         [](QWidget& box) {
             ModalBoxAnswerer::PressKey(box, Qt::Key_Escape);
         }},
        {"close box", ModalBoxAnswerer::CloseByCloseBox},
    };
    for (const auto& [name, answer] : answers) {
        // A new answerer for each way of closing, so one box is expected each time. The empty
        // condition means that it answers at once, and a box that ignores the answer is reported
        // after two seconds instead of hanging the test.
        ModalBoxAnswerer answerer(answer, {}, std::chrono::seconds(2));
        // The name doubles as the message, so a report of a box left open tells which answer
        // failed.
        ShowMessage(name);
        EXPECT_EQ(answerer.Boxes().size(), 1u) << name;
        EXPECT_EQ(VisibleTopLevelCount(), 0) << name;
    }
}

// An exception that escapes a handler is shown in the error box, whether the
// handler ran from the message queue or from a widget's signal; the silent
// one shows nothing. Either way the loop goes on.
TEST_F(DialogsTest, ExceptionsEscapingHandlersAreReportedAndTheLoopGoesOn) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* shown;  // nullptr: no box
    };
    const std::vector<Case> cases = {
        {"Exception", [] { throw Exception("Disk on fire"); }, "Disk on fire"},
        {"std::exception", [] { throw std::runtime_error("Plain failure"); }, "Plain failure"},
        {"EAbort", [] { Abort(); }, nullptr},
    };
    // Each path takes the failing handler and returns once it has run. Two paths with three kinds
    // of exception make six runs.
    const std::vector<std::pair<const char*, std::function<void(const std::function<void()>&)>>> paths = {
        {"posted message",
         [](const std::function<void()>& handler) {
             TaskPoster poster;
             poster.Post(handler);
             // Runs the queue while the poster still exists, so the handler is dispatched from the
             // message loop and not from Post.
             Application().ProcessMessages();
         }},
        {"button click",
         [](const std::function<void()>& handler) {
             auto button = MakeComponent<TButton>();
             button->OnClick = [&](TObject*) {
                 handler();
             };
             // Qt does not support exceptions passing through its signal delivery, so here the
             // exception has to be dealt with before it gets back to Qt.
             QTest::mouseClick(button->Widget(), Qt::LeftButton);
         }},
    };
    for (const auto& [path, run] : paths) {
        for (const Case& c : cases) {
            ModalBoxAnswerer answerer;
            bool laterHandlerRan = false;
            run(c.fail);
            // Posted only after the failure, so its handler can run only if dispatching still
            // works.
            TaskPoster poster;
            poster.Post([&] { laterHandlerRan = true; });
            Application().ProcessMessages();

            const std::string where = std::string(path) + ", " + c.name;
            EXPECT_TRUE(laterHandlerRan) << where;
            if (c.shown == nullptr) {
                EXPECT_TRUE(answerer.Boxes().empty()) << where;
                continue;
            }
            // Stops the test here if no box was seen, since the next line takes the first element.
            ASSERT_EQ(answerer.Boxes().size(), 1u) << where;
            const ModalBox& box = answerer.Boxes()[0];
            EXPECT_EQ(box.title.toStdString(), Application().Title()) << where;
            EXPECT_EQ(box.text, c.shown) << where;
            // The icon tells the error box from the plain message box, which has none.
            EXPECT_TRUE(box.hasIcon) << where;
            EXPECT_EQ(box.buttons, QStringList{"OK"}) << where;
        }
    }
}

}  // namespace
}  // namespace kestrune::testing
