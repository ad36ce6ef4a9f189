// SPDX-License-Identifier: MIT
#include "platform/forms/CheckBox.h"

#include <QCheckBox>

#include <memory>

#include "platform/forms/ControlProperties.h"
#include "platform/forms/HandlerGuard.h"

namespace kestrune {

namespace {

// Wraps a toolkit check box, whose own mark is the only record of the state: Checked and
// SetChecked go straight to the widget. A change of the mark raises toggled, which leads through
// Toggled to Click().
QCheckBox* Box(QWidget* widget) {
    return static_cast<QCheckBox*>(widget);
}

}  // namespace

TCheckBox::TCheckBox(TComponent* owner) : Published(owner, std::make_unique<QCheckBox>()) {
    QCheckBox* box = Box(Widget());
    // The toolkit's clicked signal stays silent when code sets the mark, so toggled is used;
    // setting the state the box already has raises neither.
    QObject::connect(box, &QCheckBox::toggled, box, [this] { Toggled(); });
}

bool TCheckBox::Checked() const {
    const QCheckBox* box = Box(Widget());
    // Once the widget is gone the box reads as unchecked.
    return box != nullptr && box->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
    if (QCheckBox* box = Box(Widget())) {
        box->setChecked(checked);
    }
}

void TCheckBox::Toggled() {
    // The mark itself has changed by now; only the click is held back.
    if (IsLoading() || IsDestroying()) {
        return;
    }
    RunHandler(this, [this] { Click(); });
}

void TCheckBox::ApplyCaption() {
    if (QCheckBox* box = Box(Widget())) {
        box->setText(QString::fromStdString(Caption()));
    }
}

ClassInfo TCheckBox::Describe(DescribeKey) {
    auto builder = Publish("TCheckBox");
    builder.Creatable();
    PublishBounds(builder);
    PublishCaption(builder);
    builder.Bool("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked, false);
    PublishEnabled(builder);
    PublishFont(builder);
    PublishParentFont(builder);
    PublishTabOrder(builder);
    PublishVisible(builder);
    PublishOnClick(builder);
    return builder.Build();
}

}  // namespace kestrune
