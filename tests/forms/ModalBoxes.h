// SPDX-License-Identifier: MIT
#pragma once
// Test helpers for the modal boxes that handlers open: a handler does not
// return while its box is open, so the test answers the box from the box's
// own nested loop.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kestrune::testing {

// What one modal box showed.
struct ModalBox {
    QString title;
    QString text;  // the message, without the button captions
    bool hasIcon = false;
    QStringList buttons;
    QString defaultButton;
    bool applicationModal = false;
    QRect frame;        // its geometry on the screen
    int textWidth = 0;  // the width of the message's label
    int textHeight = 0;
};

// Records each application-modal box that opens while it lives and answers
// it with `answer` (by default a click on its first button). A box still open
// `patience` after it appeared is closed and the test fails, so that a box
// that ignores its answer cannot hang the test. `ready` (when given) must
// hold before a box is answered: the box stays open until then, or until
// patience runs out.
class ModalBoxAnswerer {
public:
    using Answer = std::function<void(QWidget& box)>;

    explicit ModalBoxAnswerer(Answer answer = ClickFirstButton, std::function<bool()> ready = {},
                              std::chrono::milliseconds patience = std::chrono::seconds(10));
    ~ModalBoxAnswerer();
    ModalBoxAnswerer(const ModalBoxAnswerer&) = delete;
    ModalBoxAnswerer& operator=(const ModalBoxAnswerer&) = delete;

    const std::vector<ModalBox>& Boxes() const { return boxes_; }
    // True while a box answered by this helper is open.
    bool BoxOpen() const { return current_ != nullptr; }

    static void ClickFirstButton(QWidget& box);
    static void PressKey(QWidget& box, int key);
    static void CloseByCloseBox(QWidget& box);

private:
    void Poll();

    Answer answer_;
    std::function<bool()> ready_;
    std::chrono::milliseconds patience_;
    QTimer timer_;
    std::vector<ModalBox> boxes_;
    // Guarded: successive boxes may be built at the same address.
    QPointer<QWidget> current_;
    std::chrono::steady_clock::time_point appeared_;
};

// Processes events until `condition` holds or `limit` has passed.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Counts the top-level widgets that are still visible.
int VisibleTopLevelCount();

}  // namespace kestrune::testing
