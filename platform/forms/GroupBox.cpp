#include "platform/forms/GroupBox.h"

#include <QGroupBox>

#include <memory>

#include "platform/forms/ControlProperties.h"

namespace kestrune {

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, std::make_unique<QGroupBox>()) {
    Widget()->setFocusPolicy(Qt::NoFocus);
}

void TGroupBox::ApplyCaption() {
    if (auto* box = static_cast<QGroupBox*>(Widget())) {
        box->setTitle(QString::fromStdString(Caption()));
    }
}

const ClassInfo& TGroupBox::StaticClassInfo() {
    static const ClassInfo info = [] {
        ClassBuilder<TGroupBox> builder("TGroupBox", &TWinControl::StaticClassInfo());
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
    }();
    return info;
}

const ClassInfo& TGroupBox::GetClassInfo() const {
    return StaticClassInfo();
}

}  // namespace kestrune
