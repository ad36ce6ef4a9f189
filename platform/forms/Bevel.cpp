// SPDX-License-Identifier: MIT
#include "platform/forms/Bevel.h"

#include <QPaintEvent>
#include <QPainter>

#include <memory>

#include "platform/forms/Colors.h"
#include "platform/forms/ControlProperties.h"

namespace kestrune {

namespace {

// Paints a bevel and publishes its properties. The control holds the shape and the style, and its
// widget keeps a reference to the control and reads both at each paint, so the setters only store
// the new value and ask for a repaint. Describe ties the property names to those same setters.
class BevelWidget final : public QWidget {
public:
    explicit BevelWidget(const TBevel& bevel) : bevel_(bevel) {
        // Mouse events pass through to whatever lies beneath, so a bevel drawn round other
        // controls does not block them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Lowered: shadow on the top and left lines, highlight on the bottom
        // and right ones; raised swaps them.
        const bool lowered = bevel_.Style() == TBevelStyle::bsLowered;
        const QColor first = ToQColor(lowered ? clBtnShadow : clBtnHighlight);
        const QColor second = ToQColor(lowered ? clBtnHighlight : clBtnShadow);
        // The last column and row are one less than the extent: a bevel 50 pixels wide is painted
        // in columns 0 to 49.
        const int right = width() - 1;
        const int bottom = height() - 1;

        QPainter painter(this);
        const auto line = [&painter](const QColor& color, int x1, int y1, int x2, int y2) {
            painter.setPen(color);
            painter.drawLine(x1, y1, x2, y2);
        };
        switch (bevel_.Shape()) {
        case TBevelShape::bsBox:
            line(first, 0, 0, right, 0);
            line(first, 0, 0, 0, bottom);
            // Drawn after the top and left lines, the right and bottom ones take over the shared
            // corners at top right and bottom left.
            line(second, right, 0, right, bottom);
            line(second, 0, bottom, right, bottom);
            break;
        // Two outlines of equal size, one pixel apart, make the groove. drawRect with a thin pen
        // covers one pixel more than the width it is given, so at a width of 50 the call with 48
        // from column 1 reaches column 49, and the one from column 0 reaches column 48. The first
        // colour is drawn last and wins where the outlines cross.
        case TBevelShape::bsFrame:
            painter.setPen(second);
            painter.drawRect(1, 1, right - 1, bottom - 1);
            painter.setPen(first);
            painter.drawRect(0, 0, right - 1, bottom - 1);
            break;
        case TBevelShape::bsTopLine:
            line(first, 0, 0, right, 0);
            line(second, 0, 1, right, 1);
            break;
        case TBevelShape::bsBottomLine:
            // The pair sits against the bottom edge: at a height of 50 the lines fall on rows 48
            // and 49.
            line(first, 0, bottom - 1, right, bottom - 1);
            line(second, 0, bottom, right, bottom);
            break;
        case TBevelShape::bsLeftLine:
            line(first, 0, 0, 0, bottom);
            line(second, 1, 0, 1, bottom);
            break;
        case TBevelShape::bsRightLine:
            line(first, right - 1, 0, right - 1, bottom);
            line(second, right, 0, right, bottom);
            break;
        // Paints nothing, yet the control still takes up its bounds and can be aligned, which
        // leaves a gap.
        case TBevelShape::bsSpacer:
            break;
        }
    }

private:
    const TBevel& bevel_;
};

}  // namespace

// The widget is made before shape_ and style_ are initialised. That works because its constructor
// only stores the reference and reads nothing through it.
TBevel::TBevel(TComponent* owner) : Published(owner, std::make_unique<BevelWidget>(*this)) {
    SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape shape) {
    if (shape == shape_) {
        return;
    }
    shape_ = shape;
    // The widget can be gone before the control is; the new value is then stored without a
    // repaint.
    if (QWidget* widget = Widget()) {
        widget->update();
    }
}

void TBevel::SetStyle(TBevelStyle style) {
    if (style == style_) {
        return;
    }
    style_ = style;
    if (QWidget* widget = Widget()) {
        widget->update();
    }
}

// The optional value that ends each Enum call equals the initial value of the member in the class,
// so the two have to change together. A new enumerator also needs its name in the list here.
ClassInfo TBevel::Describe(DescribeKey) {
    auto builder = Publish("TBevel");
    builder.Creatable();
    PublishBounds(builder);
    PublishAlign(builder, TAlign::alNone);
    builder.Enum("Shape", &TBevel::Shape, &TBevel::SetShape,
                 std::vector<std::pair<TBevelShape, std::string>>{{TBevelShape::bsBox, "bsBox"},
                                                                  {TBevelShape::bsFrame, "bsFrame"},
                                                                  {TBevelShape::bsTopLine, "bsTopLine"},
                                                                  {TBevelShape::bsBottomLine, "bsBottomLine"},
                                                                  {TBevelShape::bsLeftLine, "bsLeftLine"},
                                                                  {TBevelShape::bsRightLine, "bsRightLine"},
                                                                  {TBevelShape::bsSpacer, "bsSpacer"}},
                 std::optional<TBevelShape>(TBevelShape::bsBox));
    builder.Enum("Style", &TBevel::Style, &TBevel::SetStyle,
                 std::vector<std::pair<TBevelStyle, std::string>>{{TBevelStyle::bsLowered, "bsLowered"},
                                                                  {TBevelStyle::bsRaised, "bsRaised"}},
                 std::optional<TBevelStyle>(TBevelStyle::bsLowered));
    PublishVisible(builder);
    return builder.Build();
}

}  // namespace kestrune
