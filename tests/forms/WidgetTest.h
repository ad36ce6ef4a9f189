#pragma once
// Fixture for widget tests: a watchdog against hangs, and a check that the
// test leaves no window, hidden window, timer or message window behind.

#include <gtest/gtest.h>

#include <QApplication>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "ModalBoxes.h"
#include "platform/components/Component.h"
#include "platform/components/FormText.h"
#include "platform/messages/TimerLimit.h"
#include "platform/messages/WinUser.h"
#include "platform/messages/WindowTable.h"

namespace kestrune::testing {

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        topLevels_ = QApplication::topLevelWidgets().size();
        windows_ = LiveWindowCount();
        timers_ = LiveTimerCount();
    }

    void TearDown() override {
        // Widgets deleted by the test may still have events in flight.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevels_) << "a window was left behind";
        EXPECT_EQ(LiveWindowCount(), windows_) << "a message window was left behind";
        EXPECT_EQ(LiveTimerCount(), timers_) << "a timer was left running";
    }

    // A form of class T read from `text`, freed at the end of the test.
    template <class T>
    ComponentPtr<T> ReadForm(std::string_view text) {
        ComponentPtr<T> form = MakeComponent<T>();
        ReadComponentText(text, *form);
        return form;
    }

private:
    Watchdog watchdog_;
    qsizetype topLevels_ = 0;
    std::size_t windows_ = 0;
    std::size_t timers_ = 0;
};

// A message window whose messages run the actions posted to it.
class Poster {
public:
    Poster()
        : window_(AllocateHWnd([this](TMessage& message) {
              if (message.Msg == WM_USER) {
                  actions_.at(static_cast<std::size_t>(message.WParam))();
              }
              if (message.Msg == WM_TIMER && onTimer) {
                  onTimer();
              }
          })) {}
    ~Poster() { DeallocateHWnd(window_); }
    Poster(const Poster&) = delete;
    Poster& operator=(const Poster&) = delete;

    void Post(std::function<void()> action) {
        actions_.push_back(std::move(action));
        PostMessageA(window_, WM_USER, static_cast<WPARAM>(actions_.size() - 1), 0);
    }
    HWND Window() const { return window_; }

    std::function<void()> onTimer;

private:
    HWND window_;
    // A deque, so that an action may post more while it runs.
    std::deque<std::function<void()>> actions_;
};

}  // namespace kestrune::testing
