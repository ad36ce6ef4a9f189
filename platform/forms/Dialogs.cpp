#include "platform/forms/Dialogs.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/application/Application.h"
#include "platform/forms/WindowTitle.h"

namespace kestrune {

namespace {

constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;

QRect ScreenGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 640, 480);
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
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, ScreenGeometry().width() / 2, 0),
                                                   Qt::TextWordWrap, label->text());
        label->setFixedWidth(std::max(wrapped.width(), 1));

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
    }
};

}  // namespace

void ShowMessage(const std::string& text) {
    MessageDialog dialog(Application().Title(), text);
    dialog.adjustSize();
    // Centred with its frame where the platform knows the frame's size
    // before the window is shown.
    dialog.winId();
    const QRect frame = dialog.frameGeometry();
    dialog.move(ScreenGeometry().center() - (frame.center() - frame.topLeft()));
    dialog.exec();
}

void ShowErrorMessage(const std::string& title, const std::string& message) {
    QMessageBox box(QMessageBox::Critical, WindowTitle(title), QString::fromStdString(message), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace kestrune
