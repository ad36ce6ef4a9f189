// SPDX-License-Identifier: MIT
#include "ModalBoxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrune::testing {

namespace {

// Takes a copy of what the box shows, so that tests can still look at it after the box has closed.
ModalBox Describe(QWidget& box) {
    ModalBox seen;
    seen.title = box.windowTitle();
    seen.frame = box.frameGeometry();
    seen.applicationModal = box.windowModality() == Qt::ApplicationModal;
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        // A label with a picture counts as the icon; otherwise a visible label with text is the
        // message. If several qualify, the last one found is kept.
        if (!label->pixmap().isNull()) {
            seen.hasIcon = true;
        } else if (!label->text().isEmpty() && label->isVisible()) {
            seen.text = label->text();
            seen.textWidth = label->width();
            seen.textHeight = label->height();
        }
    }
    for (const QPushButton* button : box.findChildren<QPushButton*>()) {
        if (!button->isVisible()) {
            continue;
        }
        // Removes the shortcut mark, so "&OK" is recorded as "OK".
        seen.buttons << button->text().remove('&');
        if (button->isDefault()) {
            seen.defaultButton = button->text().remove('&');
        }
    }
    return seen;
}

}  // namespace

ModalBoxAnswerer::ModalBoxAnswerer(Answer answer, std::function<bool()> ready, std::chrono::milliseconds patience)
    : answer_(std::move(answer)), ready_(std::move(ready)), patience_(patience) {
    // The timer also fires inside a modal box's nested event loop, which is what lets the box be
    // answered while the code that opened it is blocked.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
    timer_.start(5);
}

ModalBoxAnswerer::~ModalBoxAnswerer() = default;

void ModalBoxAnswerer::Poll() {
    QWidget* box = QApplication::activeModalWidget();
    // A different box, or none, ends the previous one's turn. The next box then gets its own
    // record and its own start of patience.
    if (box != current_) {
        current_ = nullptr;
    }
    if (box == nullptr || !box->isVisible()) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (current_ == nullptr) {
        current_ = box;
        appeared_ = now;
        // Recorded once, at the first poll that finds it visible, and before the answer can close
        // it.
        boxes_.push_back(Describe(*box));
    }
    if (now - appeared_ > patience_) {
        ADD_FAILURE() << "A modal box stayed open past the test's patience: " << boxes_.back().text.toStdString();
        box->close();
        // For a dialog, rejecting also ends its event loop, so the blocked caller can go on even
        // if the close was refused.
        if (auto* dialog = qobject_cast<QDialog*>(box)) {
            dialog->reject();
        }
        current_ = nullptr;
        return;
    }
    // Answered once; a box that stays open is left to the patience rule.
    if (box->property("kestruneAnswered").toBool()) {
        return;
    }
    // Not ready yet: the next tick asks again, while the patience keeps running.
    if (ready_ && !ready_()) {
        return;
    }
    // Marked before answering, because the answer may run events that poll again, or may destroy
    // the box.
    box->setProperty("kestruneAnswered", true);
    answer_(*box);
}

// Without a visible button this does nothing, and the patience rule closes the box.
void ModalBoxAnswerer::ClickFirstButton(QWidget& box) {
    const auto buttons = box.findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (!button->isVisible()) {
            continue;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        return;
    }
}

void ModalBoxAnswerer::PressKey(QWidget& box, int key) {
    // Keys go to the focused child, as typed ones would, or to the box itself if none has the
    // focus.
    QWidget* target = box.focusWidget() != nullptr ? box.focusWidget() : &box;
    QTest::keyClick(target, static_cast<Qt::Key>(key));
}

void ModalBoxAnswerer::CloseByCloseBox(QWidget& box) {
    box.close();
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    // Keeps processing events while it waits, and returns false if the limit passes first.
    return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

int VisibleTopLevelCount() {
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            ++count;
        }
    }
    return count;
}

}  // namespace kestrune::testing
