// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

#include <kestrune/application/Application.h>
#include "WidgetTest.h"
#include "platform/components/ClassBuilder.h"
#include "platform/components/Exceptions.h"
#include "platform/components/FormText.h"
#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/Form.h"
#include "platform/forms/GroupBox.h"
#include "platform/forms/Label.h"
#include "platform/forms/StatusBar.h"

namespace kestrune::testing {
namespace {

// Written as the writer writes it, so that reading and writing give it back.
constexpr std::string_view kFormText = R"(object TestForm: TForm
  Caption = 'Controls'
  ClientHeight = 200
  ClientWidth = 300
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  PixelsPerInch = 96
  TextHeight = 13
  object Heading: TLabel
    Left = 180
    Top = 8
    Width = 100
    Height = 13
    AutoSize = False
    Caption = 'Heading'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object Group: TGroupBox
    Left = 10
    Top = 20
    Width = 150
    Height = 100
    Caption = 'Group'
    TabOrder = 1
    object Inner: TButton
      Left = 8
      Top = 16
      Width = 75
      Height = 25
      Caption = 'Inner'
      TabOrder = 0
    end
  end
  object Outer: TCheckBox
    Left = 10
    Top = 130
    Width = 97
    Height = 17
    Caption = 'Outer'
    TabOrder = 0
  end
  object Bar: TStatusBar
    Left = 0
    Top = 181
    Width = 300
    Height = 19
  end
end
)";

using ControlsTest = WidgetTest;

// Looks the component up by name and then checks its class, so a missing name and a component of
// another class both end in the same exception. Callers therefore get a reference without testing
// for null. The form still owns the component, so the reference must not outlive it.
template <class T>
T& Find(const TForm& form, std::string_view name) {
    auto* found = dynamic_cast<T*>(form.FindComponent(name));
    if (found == nullptr) {
        throw Exception("no " + std::string(name));
    }
    return *found;
}

// The same text is input and expected output, so property order, indentation and which properties
// are left out all count. An edit to the text must keep to what the writer produces.
TEST_F(ControlsTest, ADescriptionBuildsNestedControlsAndIsWrittenBackAsRead) {
    auto form = ReadForm<TForm>(kFormText);
    auto& group = Find<TGroupBox>(*form, "Group");
    auto& inner = Find<TButton>(*form, "Inner");
    auto& heading = Find<TLabel>(*form, "Heading");

    // Owner and parent differ for a nested control: the form owns the button, while the group box
    // contains it. That is why a lookup on the form finds it by name.
    EXPECT_EQ(inner.Owner(), form.get());
    EXPECT_EQ(inner.Parent(), &group);
    EXPECT_EQ(inner.Widget()->parentWidget(), group.Widget());
    // Positions are relative to the parent, so (8, 16) inside a group at (10, 20) is (18, 36) on
    // the form.
    EXPECT_EQ(inner.Widget()->geometry(), QRect(8, 16, 75, 25));
    EXPECT_EQ(group.Widget()->geometry(), QRect(10, 20, 150, 100));
    EXPECT_EQ(form->Widget()->windowTitle(), "Controls");
    EXPECT_TRUE(heading.Widget()->font().bold());
    EXPECT_FALSE(inner.Widget()->font().bold()) << "the parent's font, not the label's";

    EXPECT_EQ(WriteComponentText(*form), kFormText);
}

TEST_F(ControlsTest, TheStatusBarStaysAlongTheBottomAndNothingElseMoves) {
    auto form = ReadForm<TForm>(kFormText);
    form->Show();
    QWidget& window = *form->Widget();
    const QWidget& bar = *Find<TStatusBar>(*form, "Bar").Widget();
    const QWidget& group = *Find<TGroupBox>(*form, "Group").Widget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Larger than the design, smaller than its contents, then the design size again. At 100 x 50
    // the group, which reaches to x = 160 and y = 120, no longer fits, and still must neither move
    // nor bring up scroll bars.
    for (const QSize size : {QSize(640, 480), QSize(100, 50), QSize(300, 200)}) {
        window.resize(size);
        // The geometry is checked only after the form itself reports the new client size, since a
        // window may take its size later than the call.
        ASSERT_TRUE(
            WaitFor([&] { return form->ClientWidth() == size.width() && form->ClientHeight() == size.height(); }));
        // The bar keeps its height of 19 and spans the width: for 640 x 480 its top is 480 - 19 =
        // 461, and for 300 x 200 it is 181, as in the description.
        EXPECT_EQ(bar.geometry(), QRect(0, size.height() - 19, size.width(), 19));
        EXPECT_EQ(group.geometry(), QRect(10, 20, 150, 100));
        EXPECT_TRUE(window.findChildren<QScrollBar*>().isEmpty());
    }
}

TEST_F(ControlsTest, ACheckBoxClicksAfterEachToggleWhicheverWayItComes) {
    auto form = ReadForm<TForm>(kFormText);
    auto& box = Find<TCheckBox>(*form, "Outer");
    std::vector<bool> stateSeenByHandler;
    // The handler reads the state itself, so the recorded values show that the box has already
    // changed when the event arrives.
    box.OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, &box);
        stateSeenByHandler.push_back(box.Checked());
    };
    form->Show();

    QTest::mouseClick(box.Widget(), Qt::LeftButton);
    QTest::keyClick(box.Widget(), Qt::Key_Space);
    box.SetChecked(true);
    box.SetChecked(true);  // no change, no click

    // The box starts unchecked: the mouse gives true, the space bar false and the first SetChecked
    // true. A fourth entry would mean that setting an equal value also clicks.
    EXPECT_EQ(stateSeenByHandler, (std::vector<bool>{true, false, true}));
}

TEST_F(ControlsTest, SpaceAndEnterClickTheFocusedButton) {
    auto form = ReadForm<TForm>(kFormText);
    auto& button = Find<TButton>(*form, "Inner");
    int clicks = 0;
    button.OnClick = [&](TObject*) {
        ++clicks;
    };
    form->Show();
    // Keyboard focus belongs to the active window, so activation is awaited before the button is
    // focused.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    button.Widget()->setFocus();

    struct Case {
        Qt::Key key;
        bool autoRepeat;
        int clicks;
    };
    for (const Case c : {Case{Qt::Key_Space, false, 1}, Case{Qt::Key_Return, false, 1}, Case{Qt::Key_Enter, false, 1},
                         Case{Qt::Key_Return, true, 0}, Case{Qt::Key_A, false, 0}}) {
        // Each case counts from zero; otherwise the second one would see 2 clicks instead of 1.
        clicks = 0;
        if (c.autoRepeat) {
            // keyClick sends an ordinary press and release, so the repeat of a held key is built
            // by hand. The last argument marks it as a repeat, and it must not click again.
            QKeyEvent repeat(QEvent::KeyPress, c.key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(button.Widget(), &repeat);
        } else {
            QTest::keyClick(button.Widget(), c.key);
        }
        EXPECT_EQ(clicks, c.clicks) << "key " << c.key << (c.autoRepeat ? " repeated" : "");
    }
}

TEST_F(ControlsTest, ClosingAFormThatIsNotTheMainFormHidesIt) {
    auto form = ReadForm<TForm>(kFormText);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    // Goes through the widget, as the window's close box does. The form object survives this, so
    // its own state can be compared with the widget's.
    form->Widget()->close();
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(form->Widget()->isVisible());
    EXPECT_FALSE(Application().Terminated());
}

class TMissingResourceForm : public Published<TMissingResourceForm, TForm> {
public:
    // The read happens while the object is being constructed, so its exception leaves the
    // constructor and no form comes into being. The message names the class in upper case.
    explicit TMissingResourceForm(TComponent* owner) : Published(owner) { ReadFormResource(); }
    static ClassInfo Describe(DescribeKey) { return Publish("TMissingResourceForm").Build(); }
};

TEST_F(ControlsTest, AFormWithoutItsResourceFailsToConstruct) {
    try {
        MakeComponent<TMissingResourceForm>();
        // Reached only if nothing was thrown. An exception of another type is not caught below and
        // fails the test as well.
        FAIL() << "constructed without a description";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Resource TMISSINGRESOURCEFORM not found");
    }
}

}  // namespace
}  // namespace kestrune::testing
