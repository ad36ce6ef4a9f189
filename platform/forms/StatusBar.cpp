#include "platform/forms/StatusBar.h"

#include <QApplication>
#include <QStatusBar>

#include <memory>

#include "platform/forms/ControlProperties.h"

namespace kestrune {

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner, std::make_unique<QStatusBar>()) {
    auto* bar = static_cast<QStatusBar*>(Widget());
    bar->setSizeGripEnabled(true);
    bar->setFont(QApplication::font(bar));
    bar->setFocusPolicy(Qt::NoFocus);
    SetAlign(TAlign::alBottom);
    SetBounds(0, 0, 0, 19);
}

const ClassInfo& TStatusBar::StaticClassInfo() {
    static const ClassInfo info = [] {
        ClassBuilder<TStatusBar> builder("TStatusBar", &TWinControl::StaticClassInfo());
        builder.Creatable();
        PublishBounds(builder);
        PublishAlign(builder, TAlign::alBottom);
        PublishEnabled(builder);
        PublishVisible(builder);
        return builder.Build();
    }();
    return info;
}

const ClassInfo& TStatusBar::GetClassInfo() const {
    return StaticClassInfo();
}

}  // namespace kestrune
