// SPDX-License-Identifier: MIT
#include "platform/forms/Label.h"

#include <QFontMetrics>
#include <QLabel>

#include <memory>

#include "platform/forms/ControlProperties.h"

namespace kestrune {

// Shows a caption in a QLabel and keeps the control's size in step with it. Changes to the
// caption, the font or AutoSize all end in AdjustSize, which measures the text and sets new
// bounds. While a form is loading that step does nothing, so Loaded runs it once more at the end.
TLabel::TLabel(TComponent* owner) : Published(owner, std::make_unique<QLabel>()) {
    auto* label = static_cast<QLabel*>(Widget());
    // Captions are text, never markup that the toolkit would interpret.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
    AdjustSize();
}

void TLabel::SetAutoSize(bool autoSize) {
    if (autoSize == autoSize_) {
        return;
    }
    autoSize_ = autoSize;
    AdjustSize();
}

void TLabel::Loaded() {
    TControl::Loaded();
    AdjustSize();
}

void TLabel::ApplyCaption() {
    if (auto* label = static_cast<QLabel*>(Widget())) {
        label->setText(QString::fromStdString(Caption()));
    }
    AdjustSize();
}

void TLabel::FontChanged() {
    TControl::FontChanged();
    AdjustSize();
}

void TLabel::AdjustSize() {
    // While loading, the stored size stands until every property is in.
    if (!autoSize_ || IsLoading()) {
        return;
    }
    const QFontMetrics metrics(ToQFont(Font()));
    const QString text = QString::fromStdString(Caption());
    // An empty caption gives width 0 but keeps the height of one line of the font, so the label
    // does not collapse vertically. Other text is measured with its line breaks, so two lines give
    // twice the line spacing or so.
    const int width = text.isEmpty() ? 0 : metrics.size(0, text).width();
    const int height = text.isEmpty() ? metrics.height() : metrics.size(0, text).height();
    SetBounds(Left(), Top(), width, height);
}

ClassInfo TLabel::Describe(DescribeKey) {
    auto builder = Publish("TLabel");
    builder.Creatable();
    PublishBounds(builder);
    builder.Bool("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize, true);
    PublishCaption(builder);
    PublishEnabled(builder);
    PublishFont(builder);
    PublishParentFont(builder);
    PublishVisible(builder);
    return builder.Build();
}

}  // namespace kestrune
