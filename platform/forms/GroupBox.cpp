// SPDX-License-Identifier: MIT
#include "platform/forms/GroupBox.h"

#include <QGroupBox>

#include <memory>

#include "platform/forms/ControlProperties.h"

namespace kestrune {

// Wraps a QGroupBox that is handed to the base class on construction; later caption changes are
// copied to the box's title, and Describe publishes what a stored form may set.
TGroupBox::TGroupBox(TComponent* owner) : Published(owner, std::make_unique<QGroupBox>()) {
    Widget()->setFocusPolicy(Qt::NoFocus);
}

void TGroupBox::ApplyCaption() {
    // Widget() is tested first, so a caption applied while there is no widget is simply not shown.
    if (auto* box = static_cast<QGroupBox*>(Widget())) {
        box->setTitle(QString::fromStdString(Caption()));
    }
}

ClassInfo TGroupBox::Describe(DescribeKey) {
    auto builder = Publish("TGroupBox");
    builder.Creatable();
    PublishBounds(builder);
    PublishAlign(builder, TAlign::alNone);
    PublishCaption(builder);
    PublishEnabled(builder);
    PublishFont(builder);
    PublishParentFont(builder);
    PublishTabOrder(builder);
    PublishVisible(builder);
    return builder.Build();
}

}  // namespace kestrune
