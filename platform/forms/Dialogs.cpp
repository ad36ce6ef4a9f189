// SPDX-License-Identifier: MIT
#include "platform/forms/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>

#include <kestrune/application/Application.h>
#include "platform/forms/WindowTitle.h"

namespace kestrune {

namespace {

constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
// Room that the title bar needs beside the caption's text: the window icon
// and the minimise, maximise and close buttons that window managers put there.
constexpr int kTitleBarRoom = 150;
// How long the box waits, once shown, for the window manager to report the
// frame it put around it.
constexpr std::chrono::milliseconds kFrameWait(1000);
constexpr std::chrono::milliseconds kFramePoll(10);

QRect ScreenGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 640, 480);
}

QMargins FrameMargins(const QWidget* window) {
    const QWindow* handle = window != nullptr ? window->windowHandle() : nullptr;
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

class MessageDialog final : public QDialog {
public:
    MessageDialog(const std::string& title, const std::string& text) {
        setWindowTitle(WindowTitle(title));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
        setWindowModality(Qt::ApplicationModal);

        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setText(QString::fromStdString(text));
        label->setWordWrap(true);
        // The label is exactly as wide as the longest line once the text is
        // wrapped at half the screen's width.
        const QFontMetrics metrics(label->font());
        const QRect wrapped =
            metrics.boundingRect(QRect(0, 0, ScreenGeometry().width() / 2, 0), Qt::TextWordWrap, label->text());
        // The box is also wide enough for its whole caption to show.
        QFont titleFont = font();
        titleFont.setBold(true);
        const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarRoom - 2 * kMargin;
        label->setFixedWidth(std::max({wrapped.width(), captionWidth, 1}));

        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setDefault(true);
        ok->setMinimumWidth(kButtonWidth);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
        layout->setSpacing(kMargin);
        layout->addWidget(label);
        layout->addLayout(buttons);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        ok->setFocus();
        // Esc and the close box reject a dialog, which closes it as OK does.

        connect(&frameWatch_, &QTimer::timeout, this, [this] { RecentreOnceFramed(); });
    }

    // Puts the box, frame included, at the centre of the screen. The window
    // manager frames the box only once it is shown: until then the frame of
    // `framed` (a window it has framed already) stands in for it, and the box
    // moves to its place once its own frame is known.
    void CentreOnScreen(const QWidget* framed) {
        adjustSize();
        // Before the box is shown, a position is where its frame goes.
        const QMargins margins = FrameMargins(framed);
        move(ScreenGeometry().center() - FrameCentre(margins));
        centring_ = true;
    }

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        if (!centring_) {
            return;
        }
        centring_ = false;
        frameWait_.start();
        if (!RecentreOnceFramed()) {
            frameWatch_.start(kFramePoll);
        }
    }

private:
    // The frame's centre, from the frame's top-left corner.
    QPoint FrameCentre(const QMargins& margins) const { return QRect(QPoint(0, 0), size().grownBy(margins)).center(); }

    // Returns false while the frame is not known yet.
    bool RecentreOnceFramed() {
        const QMargins margins = FrameMargins(this);
        if (margins.isNull()) {
            if (frameWait_.hasExpired(kFrameWait.count())) {
                frameWatch_.stop();
            }
            return false;
        }
        frameWatch_.stop();
        const QPoint frameTopLeft = ScreenGeometry().center() - FrameCentre(margins);
        move(frameTopLeft);
        return true;
    }

    bool centring_ = false;
    QTimer frameWatch_;
    QElapsedTimer frameWait_;
};

}  // namespace

void ShowMessage(const std::string& text) {
    MessageDialog dialog(Application().Title(), text);
    dialog.CentreOnScreen(QApplication::activeWindow());
    dialog.exec();
}

void ShowErrorMessage(const std::string& title, const std::string& message) {
    QMessageBox box(QMessageBox::Critical, WindowTitle(title), QString::fromStdString(message), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace kestrune
