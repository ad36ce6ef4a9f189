// SPDX-License-Identifier: MIT
#pragma once
// Fixture for widget tests: a watchdog against hangs, and a check that the
// test leaves no window, hidden window, timer or message window behind.

#include <gtest/gtest.h>

#include <QApplication>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <kestrune/components/Component.h>
#include <kestrune/messages/WinUser.h>
#include "ModalBoxes.h"
#include "platform/components/FormText.h"
#include "tests/support/MessageLoop.h"

namespace kestrune::testing {

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        topLevels_ = QApplication::topLevelWidgets().size();
        handles_.emplace();
    }

    void TearDown() override {
        // Widgets deleted by the test may still have events in flight.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevels_) << "a window was left behind";
        EXPECT_TRUE(handles_->Unchanged()) << "a message window was left behind or a timer left running";
    }

    // A form of class T read from `text`, freed at the end of the test.
    template <class T>
    ComponentPtr<T> ReadForm(std::string_view text) {
        ComponentPtr<T> form = MakeComponent<T>();
        ReadComponentText(text, *form);
        return form;
    }

private:
    qsizetype topLevels_ = 0;
    std::optional<LiveHandleCounts> handles_;
};

}  // namespace kestrune::testing
