// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTest.h"
#include "platform/forms/Button.h"
#include "platform/forms/Font.h"
#include "platform/forms/Form.h"
#include "platform/forms/Scaling.h"

namespace kestrune::testing {
namespace {

// The product needs more than 32 bits: 0x7FFFFFFF * 2 / 2 must come back whole. A result that does
// not fit, or a zero denominator, gives -1.
TEST(MulDiv, RoundsHalfAwayFromZero) {
    struct Case {
        int number, numerator, denominator, result;
    };
    // 10 / 4 = 2.5 becomes 3, and with one negative operand -3; 10 / 3 = 3.33 stays 3; 519 * 13 /
    // 26 = 259.5 becomes 260.
    for (const Case c :
         {Case{10, 1, 4, 3}, Case{10, 1, 3, 3}, Case{-10, 1, 4, -3}, Case{10, -1, 4, -3}, Case{10, 1, -4, -3},
          Case{519, 13, 26, 260}, Case{0x7FFFFFFF, 2, 2, 0x7FFFFFFF}, Case{0x7FFFFFFF, 2, 1, -1}, Case{5, 1, 0, -1}}) {
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

TEST(DialogFont, TheStandInHasTheTextHeightTheLayoutsAreDrawnFor) {
    EXPECT_EQ(FontFamilyFor("MS Sans Serif"), "DejaVu Sans Condensed") << "needs fonts-dejavu-extra";
    EXPECT_EQ(TextHeight(TFont{}), 13);
    EXPECT_EQ(FontFamilyFor("Some Unknown Face"), "Some Unknown Face");
}

// The stored layout is scaled by the ratio of text heights once the form's
// font has been scaled to the running screen's resolution.
TEST(LayoutScaling, FollowsTheScreenResolutionAndTheFontsTextHeight) {
    // The expected numbers below hold only for 96 pixels per inch and a text height of 13, so the
    // test stops if either differs.
    ASSERT_EQ(ScreenPixelsPerInch(), 96);
    ASSERT_EQ(TextHeight(TFont{}), 13);
    struct Case {
        int pixelsPerInch, textHeight, fontHeight;
        int scaledFontHeight, scaledLeft, scaledWidth, scaledClientWidth;
    };
    // Take the last row: the font becomes -14 * 96 / 120 = -11.2, so -11. The layout is scaled by
    // 13 / 16: 100 gives 81.25, so 81; 75 gives 60.9, so 61; 519 gives 421.7, so 422. In the third
    // row the font stays as it is and only the text height halves the layout.
    const std::vector<Case> cases = {
        {96, 13, -11, -11, 100, 75, 519},  // designed for this screen: unchanged
        {192, 26, -22, -11, 50, 38, 260},  // twice the resolution: everything halves
        {96, 26, -11, -11, 50, 38, 260},   // same resolution, a taller designer font
        {120, 16, -14, -11, 81, 61, 422},  // 125%: -14 becomes -11 here, positions x 13/16
    };
    for (const Case& c : cases) {
        const std::string text = "object F: TForm\n  ClientHeight = 452\n  ClientWidth = 519\n  Font.Height = " +
                                 std::to_string(c.fontHeight) +
                                 "\n  PixelsPerInch = " + std::to_string(c.pixelsPerInch) +
                                 "\n  TextHeight = " + std::to_string(c.textHeight) +
                                 "\n  object B: TButton\n    Left = 100\n    Top = 0\n    Width = 75\n    Height = 25\n"
                                 "  end\nend\n";
        auto form = MakeComponent<TForm>();
        ReadComponentText(text, *form);
        const auto& button = dynamic_cast<const TButton&>(*form->FindComponent("B"));
        const std::string where = std::to_string(c.pixelsPerInch) + " dpi, text height " + std::to_string(c.textHeight);
        EXPECT_EQ(form->Font().Height, c.scaledFontHeight) << where;
        // The description gives the button no font, so it must show the form's scaled one.
        EXPECT_EQ(button.Font().Height, c.scaledFontHeight) << where;
        EXPECT_EQ(button.Left(), c.scaledLeft) << where;
        EXPECT_EQ(button.Width(), c.scaledWidth) << where;
        EXPECT_EQ(form->ClientWidth(), c.scaledClientWidth) << where;
        // The widget must have moved too, not just the stored property.
        EXPECT_EQ(button.Widget()->geometry().left(), c.scaledLeft) << where;
        // After scaling, the form reports the running screen's values in place of the stored ones,
        // in line with its new coordinates.
        EXPECT_EQ(form->PixelsPerInch(), 96) << where;
        EXPECT_EQ(form->TextHeight(), 13) << where;
    }
}

}  // namespace
}  // namespace kestrune::testing
