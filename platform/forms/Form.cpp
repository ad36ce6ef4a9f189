// SPDX-License-Identifier: MIT
#include "platform/forms/Form.h"

#include <QCloseEvent>
#include <QFile>
#include <QResizeEvent>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <kestrune/application/Application.h>
#include <kestrune/components/ClassInfo.h>
#include "platform/components/Exceptions.h"
#include "platform/components/FormText.h"
#include "platform/forms/ControlProperties.h"
#include "platform/forms/FormClasses.h"
#include "platform/forms/HandlerGuard.h"
#include "platform/forms/Scaling.h"
#include "platform/forms/WindowTitle.h"

namespace kestrune {

// The form's window: it hands close requests and size changes to the form.
class FormWidget final : public QWidget {
public:
    // Runs while the form's base classes are still being constructed, so it may bind the reference
    // but must not call the form.
    explicit FormWidget(TForm& form) : form_(form) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // The window stays until the form decides: the main form ends the
        // application, and its window goes with the application's components.
        event->ignore();
        RunHandler(&form_, [this] { form_.Close(); });
    }

    // Reports the client size, without the window frame. A resize that ApplyBounds started comes
    // back here too and ends in ClientResized, which finds the fields already equal.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        form_.ClientResized(event->size().width(), event->size().height());
    }

private:
    // A back reference: the form owns this widget through its base class.
    TForm& form_;
};

namespace {

// Visits a container before the controls inside it, at every depth. `parent` itself is not
// visited, so callers treat the form separately. The action must not add or remove controls, since
// the loop walks the live list by index.
void ForEachControl(const TWinControl& parent, const std::function<void(TControl&)>& action) {
    for (std::size_t i = 0; i < parent.ControlCount(); ++i) {
        TControl& control = *parent.Controls(i);
        action(control);
        if (const auto* windowed = dynamic_cast<const TWinControl*>(&control)) {
            ForEachControl(*windowed, action);
        }
    }
}

// Changes ASCII letters only, so the result does not depend on the locale: "TMainForm" becomes
// "TMAINFORM".
std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

}  // namespace

// A form has no parent to take a font from, and it stays hidden until Show. The palette is applied
// in this body because a virtual call made from a base constructor would not reach
// TForm::ControlPalette.
TForm::TForm(TComponent* owner) : Published(owner, std::make_unique<FormWidget>(*this)) {
    SetParentFont(false);
    SetVisible(false);
    ApplyPalette();
}

void TForm::SetColor(TColor color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    ApplyPalette();
}

QPalette TForm::ControlPalette() const {
    QPalette palette = TWinControl::ControlPalette();
    palette.setColor(QPalette::Window, ToQColor(color_));
    return palette;
}

// Width and Height are the client size, which is what resize() takes. Left and Top are not passed
// to the window here. The widget is resized before the children are aligned, and negative sizes
// are raised to 0 for the widget while the fields keep them.
void TForm::ApplyBounds() {
    if (QWidget* widget = Widget()) {
        widget->resize(std::max(Width(), 0), std::max(Height(), 0));
    }
    AlignControls();
}

void TForm::ApplyCaption() {
    if (QWidget* widget = Widget()) {
        widget->setWindowTitle(WindowTitle(Caption()));
    }
}

// Follows the Visible field alone: a form is meant to be a window of its own, so having no parent
// does not keep it hidden.
void TForm::ApplyVisibility() {
    if (QWidget* widget = Widget()) {
        widget->setVisible(Visible());
    }
}

// Takes over a size that the user or the window manager gave the window. The early return stops
// the echo of the form's own resize from starting another layout pass.
void TForm::ClientResized(int width, int height) {
    if (width == Width() && height == Height()) {
        return;
    }
    PlaceAt(Left(), Top(), width, height);
}

// Tab order and focus are settled before the window appears. Calling Show on a visible form skips
// both, so the focus stays where the user put it.
void TForm::Show() {
    if (!Visible()) {
        UpdateTabOrder();
        FocusFirstControl();
    }
    SetVisible(true);
}

// Forms other than the main form are hidden, not destroyed, so they can be shown again.
void TForm::Close() {
    if (Application().MainForm() == this) {
        Application().Terminate();
    } else {
        Hide();
    }
}

// Scaling needs the stored bounds, fonts and design measures, so it waits until the form has been
// loaded.
void TForm::Loaded() {
    TWinControl::Loaded();
    ScaleToScreen();
    UpdateTabOrder();
}

void TForm::ScaleToScreen() {
    // The font keeps its size in points on a screen of another resolution;
    // the layout then follows the text height that font has here.
    const int screenPixelsPerInch = ScreenPixelsPerInch();
    // A form designed at 96 pixels per inch and shown at 120 turns a font height of -16 into -20.
    // Recording the new resolution keeps a second call from scaling again; a value of 0 or less
    // skips the step.
    if (pixelsPerInch_ > 0 && screenPixelsPerInch != pixelsPerInch_) {
        ScaleFonts(screenPixelsPerInch, pixelsPerInch_);
        pixelsPerInch_ = screenPixelsPerInch;
    }
    // Measured after the fonts were scaled, since the layout must follow the final font. With a
    // design height of 13 and 16 here, a width of 130 becomes 160. The call is qualified because
    // the member TextHeight hides the free function.
    const int textHeight = kestrune::TextHeight(Font());
    if (textHeight_ > 0 && textHeight != textHeight_) {
        ScaleControls(textHeight, textHeight_);
        textHeight_ = textHeight;
    }
}

// Controls that use their parent's font are left alone by ScaleFont, so no font is scaled twice.
void TForm::ScaleFonts(int numerator, int denominator) {
    ScaleFont(numerator, denominator);
    ForEachControl(*this, [&](TControl& control) { control.ScaleFont(numerator, denominator); });
}

// The form's own size comes last, so the alignment pass in ApplyBounds works on children that are
// already scaled. Its position is kept.
void TForm::ScaleControls(int numerator, int denominator) {
    ForEachControl(*this, [&](TControl& control) { control.ScaleBounds(numerator, denominator); });
    SetBounds(Left(), Top(), MulDiv(Width(), numerator, denominator), MulDiv(Height(), numerator, denominator));
}

// Qt takes the order as pairs: for A, B, C this links A to B, then B to C. `previous` advances
// only past existing widgets, so a control without one leaves no gap in the chain.
void TForm::UpdateTabOrder() {
    QWidget* previous = nullptr;
    for (TWinControl* control : TabSequence()) {
        QWidget* widget = control->Widget();
        if (widget == nullptr) {
            continue;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

void TForm::FocusFirstControl() {
    for (TWinControl* control : TabSequence()) {
        QWidget* widget = control->Widget();
        if (widget == nullptr || (widget->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        // Asks relative to the form's window, because Show calls this while that window is still
        // hidden and a plain isVisible() would reject every control.
        if (!widget->isEnabledTo(Widget()) || !widget->isVisibleTo(Widget())) {
            continue;
        }
        widget->setFocus(Qt::OtherFocusReason);
        return;
    }
}

// Components that are not controls are listed only when the form is the root, and come first.
// Controls are left out of that loop because the base class supplies them; otherwise they could be
// listed twice.
std::vector<TComponent*> TForm::GetChildren(const TComponent& root) const {
    std::vector<TComponent*> children;
    if (this == &root) {
        for (std::size_t i = 0; i < ComponentCount(); ++i) {
            if (dynamic_cast<TControl*>(Components(i)) == nullptr) {
                children.push_back(Components(i));
            }
        }
    }
    const std::vector<TComponent*> controls = TWinControl::GetChildren(root);
    children.insert(children.end(), controls.begin(), controls.end());
    return children;
}

// The classes are registered first so that the reader can create the components the text names.
// The resource is found by class name: TMainForm reads ":/TMAINFORM". The view passed to the
// reader points into `text`, which must live until the call returns.
void TForm::ReadFormResource() {
    RegisterFormClasses();
    const std::string name = UpperCase(ClassName());
    QFile resource(QStringLiteral(":/") + QString::fromStdString(name));
    if (!resource.open(QIODevice::ReadOnly)) {
        throw Exception("Resource " + name + " not found");
    }
    const QByteArray text = resource.readAll();
    ReadComponentText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), *this);
}

ClassInfo TForm::Describe(DescribeKey) {
    auto builder = Publish("TForm");
    builder.Creatable().String("Caption", &TControl::Caption, &TControl::SetCaption, std::string());
    // The client size is published in place of PublishBounds, and without a default, so it is
    // always stored. Color is always stored as well, through its constant predicate.
    builder.Int("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight, std::nullopt)
        .Int("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth, std::nullopt)
        .Add(
            "Color", [](const TComponent& c) { return ColorToValue(static_cast<const TForm&>(c).Color()); },
            [](TComponent& c, const PropertyValue& value, TComponent&) {
                static_cast<TForm&>(c).SetColor(ColorFromValue(value));
            },
            [](const TComponent&) { return true; });
    PublishEnabled(builder);
    PublishFont(builder);
    builder.Int("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch, std::nullopt)
        .Int("TextHeight", &TForm::TextHeight, &TForm::SetTextHeight, std::nullopt);
    return builder.Build();
}

}  // namespace kestrune
