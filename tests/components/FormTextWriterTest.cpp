// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "platform/components/FormText.h"
#include "tests/components/TestComponents.h"

namespace kestrune::test {
namespace {

// Builds component trees in code and checks the text WriteComponentText makes of them, either
// literally or by reading it back. The writer leaves out properties at their defaults and nests
// objects by parent, not by owner, so the trees keep the form as owner of everything and set a
// parent separately where nesting is wanted. The classes must be registered because reading back
// finds them by name. The journal is not cleared, since no test here looks at it.
class FormTextWriterTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestClasses(); }
};

TEST_F(FormTextWriterTest, WritesStoredPropertiesInDeclarationOrderAndNestsChildren) {
    auto form = MakeComponent<TTestForm>();
    form->SetName("Form1");
    form->SetTag(3);
    TWidget& widget = MakeOwnedComponent<TWidget>(*form);
    widget.SetName("Widget1");
    widget.SetCaption("Go");  // set before Width: the order written is the declared one
    widget.SetWidth(120);
    TFancyWidget& fancy = MakeOwnedComponent<TFancyWidget>(*form);
    fancy.SetName("Fancy1");
    fancy.SetGlow(5);
    fancy.SetEnabled(false);
    fancy.SetStyle(IdentifierSet{{"fsBold", "fsItalic"}});
    TWidget& inner = MakeOwnedComponent<TWidget>(*form);
    inner.SetName("Inner");
    // Changes the parent only; the form still owns Inner. This is what moves its block inside that
    // of Fancy1.
    inner.SetParentComponent(&fancy);
    inner.SetShape(TShape::stTriangle);
    inner.SetWidth(-4);
    MakeOwnedComponent<TWidget>(*form);  // unnamed, all defaults

    // Enabled appears because its default is True. Glow comes after the properties inherited from
    // TWidget. The last widget still gets a block, with no name in its header and no property
    // lines.
    EXPECT_EQ(WriteComponentText(*form),
              "object Form1: TTestForm\n"
              "  Tag = 3\n"
              "  object Widget1: TWidget\n"
              "    Width = 120\n"
              "    Caption = 'Go'\n"
              "  end\n"
              "  object Fancy1: TFancyWidget\n"
              "    Enabled = False\n"
              "    Style = [fsBold, fsItalic]\n"
              "    Glow = 5\n"
              "    object Inner: TWidget\n"
              "      Width = -4\n"
              "      Shape = stTriangle\n"
              "    end\n"
              "  end\n"
              "  object TWidget\n"
              "  end\n"
              "end\n");
}

TEST_F(FormTextWriterTest, QuotesStringsAndCodesCharactersOutsidePrintableAscii) {
    struct Case {
        std::string value;
        std::string written;
    };
    // Printable runs go in quotes with inner quotes doubled, other bytes become # and a decimal
    // code, and the pieces join without a plus sign. Bytes count as unsigned: \xe9 is written as
    // 233, not as a negative number. The explicit length 3 keeps the null character inside the
    // string, which would otherwise end at "a".
    const Case cases[] = {
        {"It's", "'It''s'"},
        {"'", "''''"},
        {"abc\r\ndef", "'abc'#13#10'def'"},
        {"\t", "#9"},
        {"\xe9t\xe9", "#233't'#233"},
        {std::string("a\0b", 3), "'a'#0'b'"},
        {"#13 stays text", "'#13 stays text'"},
        {"\x7f", "#127"},
    };
    for (const Case& c : cases) {
        auto widget = MakeComponent<TWidget>();
        widget->SetCaption(c.value);
        const std::string text = WriteComponentText(*widget);
        // The line break at the end of the pattern makes the match cover the whole value, so extra
        // characters after it would fail.
        EXPECT_NE(text.find("  Caption = " + c.written + "\n"), std::string::npos) << text;

        // And back: the reader decodes exactly what the writer encoded.
        auto reread = MakeComponent<TWidget>();
        // The widget was never named, so this also needs the reader to accept a header that holds
        // a class alone.
        ReadComponentText(text, *reread);
        EXPECT_EQ(reread->Caption(), c.value) << c.written;
    }
}

TEST_F(FormTextWriterTest, WrittenTreeReadsBackToTheSameText) {
    auto form = MakeComponent<TTestForm>();
    form->SetName("Form1");
    TWidget& widget = MakeOwnedComponent<TWidget>(*form);
    widget.SetName("Widget1");
    widget.SetPort(8080);
    widget.SetStyle(IdentifierSet{{"fsBold"}});
    TWidget& inner = MakeOwnedComponent<TWidget>(*form);
    inner.SetName("Inner");
    inner.SetParentComponent(&widget);
    // The line feed forces a character code into the text, so the round trip covers a caption made
    // of several pieces.
    inner.SetCaption("line one\nline two");
    const std::string text = WriteComponentText(*form);

    // Without an owner the created root belongs to the caller, so the pointer takes it over and
    // frees it.
    ComponentPtr<TComponent> copy(CreateComponentFromText(text, nullptr));
    // Comparing the two texts checks names, nesting and stored properties at once, without a list
    // of them here.
    EXPECT_EQ(WriteComponentText(*copy), text);
}

}  // namespace
}  // namespace kestrune::test
