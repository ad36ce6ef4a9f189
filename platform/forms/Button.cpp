// SPDX-License-Identifier: MIT
#include "platform/forms/Button.h"

#include <QKeyEvent>
#include <QPushButton>

#include <memory>

#include "platform/forms/ControlProperties.h"
#include "platform/forms/HandlerGuard.h"

namespace kestrune {

namespace {

// Wraps a toolkit push button as a control. The mouse, Space and Enter all end in the widget's
// clicked signal, which the constructor ties to Click() run through RunHandler. The caption goes
// the other way, from the control to the widget, in ApplyCaption.
class PushButtonWidget final : public QPushButton {
public:
    PushButtonWidget() { setAutoDefault(false); }

protected:
    // The toolkit lets Enter click only the default buttons of dialogs; on
    // Windows, Enter clicks whichever button has the focus.
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && event->modifiers() == Qt::NoModifier) {
            // A held key sends repeated presses. Only the first one clicks; the repeats are still
            // accepted below, so they do not travel on to the parent.
            if (!event->isAutoRepeat()) {
                click();
            }
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

TButton::TButton(TComponent* owner) : Published(owner, std::make_unique<PushButtonWidget>()) {
    auto* button = static_cast<QPushButton*>(Widget());
    // The button is also the context object, so the connection ends when the widget is deleted.
    QObject::connect(button, &QPushButton::clicked, button, [this] { RunHandler(this, [this] { Click(); }); });
}

void TButton::ApplyCaption() {
    if (auto* button = static_cast<QPushButton*>(Widget())) {
        button->setText(QString::fromStdString(Caption()));
    }
}

ClassInfo TButton::Describe(DescribeKey) {
    auto builder = Publish("TButton");
    builder.Creatable();
    PublishBounds(builder);
    PublishCaption(builder);
    PublishEnabled(builder);
    PublishFont(builder);
    PublishParentFont(builder);
    PublishTabOrder(builder);
    PublishVisible(builder);
    PublishOnClick(builder);
    return builder.Build();
}

}  // namespace kestrune
