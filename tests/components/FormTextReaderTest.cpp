// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/components/Exceptions.h"
#include "platform/components/FormText.h"
#include "tests/components/TestComponents.h"

namespace kestrune::test {
namespace {

// Feeds component text to the reader and checks the components, field pointers, event bindings and
// errors that come out. ReadComponentText fills a root that the test already has, while
// CreateComponentFromText makes the root from the class named in the header. Class names are
// looked up among the registered classes, and the test components note property changes and Loaded
// calls in a shared journal, so the fixture registers and clears before each test. Failure tests
// compare exact messages and check what is left on the form or its owner.
class FormTextReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestClasses();
        Journal().clear();
    }
};

TEST_F(FormTextReaderTest, SetsPropertiesWhileLoadingThenCallsLoadedOnAllInOrder) {
    auto form = MakeComponent<TTestForm>();
    ReadComponentText(
        "object Form1: TTestForm\n"
        "  Tag = 7\n"
        "  object Widget1: TWidget\n"
        "    Caption = 'One'\n"
        "    Width = 10\n"
        "  end\n"
        "  object Fancy1: TFancyWidget\n"
        "    Width = 20\n"
        "    object Inner: TWidget\n"
        "      Caption = 'Two'\n"
        "    end\n"
        "  end\n"
        "end\n",
        *form);

    // An object gets its name, loading state and parent before its properties, so those entries
    // can show them. Nested objects are read where they stand, and Loaded waits until the whole
    // text is done, then runs from the root on in creation order. "with Widget1" shows that the
    // form's field was filled before its Loaded ran.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"Parent=Form1 Widget1 loading", "Caption Widget1 loading",
                                                   "Width Widget1 loading", "Parent=Form1 Fancy1 loading",
                                                   "Width Fancy1 loading", "Parent=Fancy1 Inner loading",
                                                   "Caption Inner loading", "Loaded Form1 with Widget1",
                                                   "Loaded Widget1", "Loaded Fancy1", "Loaded Inner"}));
    EXPECT_EQ(form->Name(), "Form1");
    EXPECT_EQ(form->Tag(), 7);
    ASSERT_EQ(form->ComponentCount(), 3u);
    ASSERT_NE(form->Widget1, nullptr);
    ASSERT_NE(form->Fancy1, nullptr);
    ASSERT_NE(form->Inner, nullptr);
    EXPECT_EQ(form->Widget1->Caption(), "One");
    EXPECT_EQ(form->Fancy1->Width(), 20);
    // The root owns every object in the text, however deep it stands; nesting decides only the
    // parent, which for Inner is Fancy1.
    EXPECT_EQ(form->Inner->Owner(), form.get());
    EXPECT_EQ(form->Inner->GetParentComponent(), form->Fancy1);
    EXPECT_FALSE(form->Inner->IsLoading());
}

TEST_F(FormTextReaderTest, BindsEventsToTheRootsMethodsAndWritesThemBackByName) {
    auto form = MakeComponent<TTestForm>();
    // The event and method names are partly in another case than declared, since the reader
    // matches both without regard to case.
    ReadComponentText(
        "object Form1: TTestForm\n"
        "  object Widget1: TWidget\n"
        "    onclick = widgetCLICK\n"
        "    OnResize = WidgetResized\n"
        "  end\n"
        "end\n",
        *form);
    TWidget& widget = *form->Widget1;
    widget.OnClick(&widget);
    EXPECT_EQ(form->clicks, 1);
    EXPECT_EQ(form->lastSender, &widget);
    // WidgetResized adds its Size argument to the counter, so 1 + 10 = 11 proves that the second
    // argument arrived too.
    widget.OnResize(nullptr, 10);
    EXPECT_EQ(form->clicks, 11);

    // The writer uses the declared spelling and not the one read: onclick = widgetCLICK comes back
    // as OnClick = WidgetClick.
    EXPECT_EQ(WriteComponentText(*form),
              "object Form1: TTestForm\n"
              "  object Widget1: TWidget\n"
              "    OnClick = WidgetClick\n"
              "    OnResize = WidgetResized\n"
              "  end\n"
              "end\n");
}

TEST_F(FormTextReaderTest, AcceptsEveryWrittenFormOfAValue) {
    struct Case {
        std::string line;
        std::string caption;
        std::int32_t width;
    };
    // A property that a row does not set keeps its default, an empty caption or 0. In the second
    // row the outer quotes enclose two doubled quotes, which gives two quote characters. #$41 is
    // hexadecimal 65, the letter A, and #99 is c, hence Abc. The last value is the smallest 32-bit
    // integer, spelled as a subtraction because C++ has no negative literals and 2147483648 does
    // not fit in 32 bits.
    const Case cases[] = {
        {"Caption = 'abc' +\n    'def'", "abcdef", 0},
        {"Caption = ''''''", "''", 0},
        {"Caption = ''", "", 0},
        {"Caption = #$41'b'#99", "Abc", 0},
        {"Caption = 'a'#13#10'b'", "a\r\nb", 0},
        {"Width = -5", "", -5},
        {"Width = $FF", "", 255},
        {"Width = -2147483648", "", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        auto widget = MakeComponent<TWidget>();
        // Uses CR LF around the property line, where other tests use LF alone, and ends without a
        // line break, so both must be accepted.
        ReadComponentText("object W: TWidget\r\n  " + c.line + "\r\nend", *widget);
        EXPECT_EQ(widget->Caption(), c.caption) << c.line;
        EXPECT_EQ(widget->Width(), c.width) << c.line;
    }
}

TEST_F(FormTextReaderTest, ReportsMalformedOrUnsuitableTextWithItsLine) {
    struct Case {
        std::string body;  // lines 2 and on of a TTestForm
        std::string message;
    };
    const Case cases[] = {
        {"  object X: TNoSuchClass\n  end\nend", "Class TNoSuchClass not found (line 2)"},
        {"  object X: TWidget\n    Colour = 3\n  end\nend", "Property Colour not found in TWidget (line 3)"},
        {"  object X: TWidget\n    Width = 'wide'\n  end\nend",
         "Error reading X.Width: Invalid property value (line 3)"},
        {"  object X: TWidget\n\n    Width = 3000000000\n  end\nend",
         "Error reading X.Width: Invalid property value (line 4)"},
        {"  object X: TWidget\n    Enabled = Maybe\n  end\nend",
         "Error reading X.Enabled: Invalid property value (line 3)"},
        {"  object X: TWidget\n    OnClick = Vanished\n  end\nend",
         "Error reading X.OnClick: Method Vanished not found (line 3)"},
        {"  object X: TWidget\n    OnClick = WidgetResized\n  end\nend",
         "Error reading X.OnClick: Method WidgetResized does not suit this event (line 3)"},
        {"  object X: TWidget\n  end\n  object x: TWidget\n  end\nend", "A component named x already exists (line 4)"},
        {"  object Fancy1: TWidget\n  end\nend", "Invalid class for field Fancy1 (line 2)"},
        {"  object X: TWidget\n    Caption = 'open\n  end\nend", "Unterminated string (line 3)"},
        {"  object X: TWidget\n    Caption = #256\n  end\nend", "Character code out of range (line 3)"},
        {"  object X: TWidget\n    Width 3\n  end\nend", "'=' expected but found 3 (line 3)"},
        {"  object X: TWidget\n    Width = ;\n  end\nend", "Unexpected character ';' (line 3)"},
        {"  object X: TWidget\n    Style = [a b]\n  end\nend", "']' expected but found b (line 3)"},
        {"  object X: TWidget\n  end\n", "'end' expected but found the end of the text (line 4)"},
        {"end\nend", "End of text expected but found end (line 3)"},
    };
    for (const Case& c : cases) {
        // The test holds the form, so it is still there to inspect after a failed read.
        auto form = MakeComponent<TTestForm>();
        try {
            ReadComponentText("object Form1: TTestForm\n" + c.body, *form);
            ADD_FAILURE() << "no error for: " << c.body;
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
        // Whatever was read stays owned by the root, and nothing waits for Loaded().
        EXPECT_FALSE(form->IsLoading());
        for (std::size_t i = 0; i < form->ComponentCount(); ++i) {
            EXPECT_FALSE(form->Components(i)->IsLoading());
        }
    }
}

// Each nested object costs the reader stack; a hostile text of thousands of
// levels must be refused, not crash. Real forms nest a handful of levels.
TEST_F(FormTextReaderTest, RefusesObjectsNestedTooDeeplyWithTheLine) {
    const auto nested = [](const std::string& rootHeader, int depth) {
        std::string text = rootHeader + "\n";
        for (int i = 1; i <= depth; ++i) {
            text += "object G" + std::to_string(i) + ": TWidget\n";
        }
        // Starts at 0 to give one end more than there are nested objects; the extra one closes the
        // root. Depth 64 thus yields 65 of them.
        for (int i = 0; i <= depth; ++i) {
            text += "end\n";
        }
        return text;
    };

    auto form = MakeComponent<TTestForm>();
    ReadComponentText(nested("object Form1: TTestForm", 64), *form);
    // Each object is the parent of the next, but the form owns them all, so the count equals the
    // depth.
    EXPECT_EQ(form->ComponentCount(), 64u);

    struct Case {
        std::string rootHeader;
        int depth;
    };
    for (const Case& c : {Case{"object Form1: TTestForm", 257}, Case{"object Form1: TTestForm", 10000},
                          Case{"object W: TWidget", 40000}}) {
        auto owner = MakeComponent<TComponent>();
        try {
            CreateComponentFromText(nested(c.rootHeader, c.depth), owner.get());
            ADD_FAILURE() << "no error at depth " << c.depth;
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), "Objects nested more than 256 levels deep (line 258)");
        }
        // The root and 256 nested objects existed when the error came. A count of 0 shows that the
        // root was freed again and not left with the owner.
        EXPECT_EQ(owner->ComponentCount(), 0u);
    }
}

TEST_F(FormTextReaderTest, RootMustBeOfTheDescribedClass) {
    auto widget = MakeComponent<TWidget>();
    // The class in the header is compared with the given root before anything is applied, as the
    // still empty name shows.
    EXPECT_THROW(ReadComponentText("object Form1: TTestForm\nend\n", *widget), Exception);
    EXPECT_EQ(widget->Name(), "");
}

TEST_F(FormTextReaderTest, CreatesTheRootByClassAndFreesItWhenReadingFails) {
    auto owner = MakeComponent<TComponent>();
    TComponent* created = CreateComponentFromText("object W: TFancyWidget\n  Glow = 2\nend\n", owner.get());
    // Asserted and not merely expected, because the static_cast below relies on the class being
    // right.
    ASSERT_NE(dynamic_cast<TFancyWidget*>(created), nullptr);
    EXPECT_EQ(created->Owner(), owner.get());
    EXPECT_EQ(static_cast<TFancyWidget*>(created)->Glow(), 2);

    EXPECT_THROW(CreateComponentFromText("object X: TNoSuchClass\nend\n", owner.get()), Exception);
    // The bad property follows the nested object, so at the time of failure there is both a form
    // and a component owned by it to free.
    EXPECT_THROW(
        CreateComponentFromText("object F: TTestForm\n  object A: TWidget\n  end\n  Bogus = 1\nend\n", owner.get()),
        Exception);
    EXPECT_EQ(owner->ComponentCount(), 1u);  // LeakSanitizer checks the failed one's components
}

TEST_F(FormTextReaderTest, SecondRootOfTheSameNameGetsAUniqueName) {
    auto owner = MakeComponent<TComponent>();
    const std::string text = "object Form1: TTestForm\nend\n";
    TComponent& first = MakeOwnedComponent<TTestForm>(*owner);
    TComponent& second = MakeOwnedComponent<TTestForm>(*owner);
    ReadComponentText(text, first);
    // The name is taken by a sibling under the same owner. SetName would throw for such a
    // duplicate, but for a root the reader picks a free name by adding a suffix, here _1.
    ReadComponentText(text, second);
    EXPECT_EQ(first.Name(), "Form1");
    EXPECT_EQ(second.Name(), "Form1_1");
}

}  // namespace
}  // namespace kestrune::test
