// SPDX-License-Identifier: MIT
#include "platform/forms/StatusBar.h"

#include <QApplication>
#include <QStatusBar>

#include <memory>

#include "platform/forms/ControlProperties.h"

namespace kestrune {

// Sets up a QStatusBar once, in the constructor; the control's empty FontChanged then leaves the
// font chosen here alone.
TStatusBar::TStatusBar(TComponent* owner) : Published(owner, std::make_unique<QStatusBar>()) {
    auto* bar = static_cast<QStatusBar*>(Widget());
    bar->setSizeGripEnabled(true);
    bar->setFont(QApplication::font(bar));
    bar->setFocusPolicy(Qt::NoFocus);
    SetAlign(TAlign::alBottom);
    // Only the height of 19 matters when docked: bottom alignment stretches the bar to the width
    // left in its parent.
    SetBounds(0, 0, 0, 19);
}

ClassInfo TStatusBar::Describe(DescribeKey) {
    auto builder = Publish("TStatusBar");
    builder.Creatable();
    PublishBounds(builder);
    PublishAlign(builder, TAlign::alBottom);
    PublishEnabled(builder);
    PublishVisible(builder);
    return builder.Build();
}

}  // namespace kestrune
