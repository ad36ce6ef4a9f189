// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <kestrune/application/Application.h>
#include "WidgetTest.h"
#include "app/Unit1.h"
#include "platform/forms/Colors.h"

namespace kestrune::testing {
namespace {

// Checks the demo's main window as a user meets it: layout, drawing, clicks, keys, focus, message
// boxes and the ways to end the program. The fixture builds a new TForm1 after the base set-up and
// frees it before the base tear-down, so no test sees another's window. Tests that send input call
// ShowAndActivate first. A ModalBoxAnswerer has to exist before the click that opens a box, since
// that click returns only when the box is closed. The last test runs the whole program in a child
// process instead.
class MainWindowTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        form_ = MakeComponent<TForm1>();
    }
    void TearDown() override {
        form_.reset();
        WidgetTest::TearDown();
    }

    TForm1& Form() { return *form_; }

    void ShowAndActivate() {
        Form().Show();
        // Focus checks depend on this: QApplication::focusWidget() is null while no window of the
        // program is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form().Widget()));
    }

    // A click that goes through the window system, as the user's does: a
    // window blocked by a modal box does not get it.
    void ClickThroughWindow(const TControl& control) {
        QWidget* widget = control.Widget();
        // The event goes to the window handle, so the widget's centre is translated to window
        // coordinates and Qt finds the child there. Button1 at (8, 40), 75 by 25, inside GroupBox4
        // at (352, 48) is hit at (397, 100). The handle exists only once the native window does,
        // so the form must have been shown.
        const QPoint inWindow = widget->mapTo(Form().Widget(), widget->rect().center());
        QTest::mouseClick(Form().Widget()->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
    }

private:
    ComponentPtr<TForm1> form_;
};

// Reads the text from the Qt widget rather than from the control's Caption, so the layout test can
// compare both with the table. Check boxes and push buttons share the QAbstractButton branch; a
// widget of another kind gives an empty string.
QString WidgetText(const QWidget& widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        return button->text();
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) {
        return box->title();
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        return label->text();
    }
    return {};
}

TEST_F(MainWindowTest, TheWindowAndItsControlsMatchTheLayout) {
    // Bounds are relative to the parent, so CheckBox1's {8, 16, 105, 17} is measured inside
    // GroupBox4. Tab orders also count per parent, which is why 0 occurs three times.
    struct Row {
        const char* name;
        const char* className;
        const char* parent;
        QRect bounds;
        const char* caption;
        int tabOrder;  // -1: takes no part in tabbing
        const char* handler;
    };
    const TForm1& form = Form();
    const std::vector<std::pair<Row, const TControl*>> rows = {
        {{"Bevel1", "TBevel", "Form1", {328, 8, 10, 417}, "", -1, ""}, form.Bevel1},
        {{"Label3", "TLabel", "Form1", {352, 16, 0, 13}, "Example of features :", -1, ""}, form.Label3},
        {{"StatusBar1", "TStatusBar", "Form1", {0, 433, 519, 19}, "", -1, ""}, form.StatusBar1},
        {{"BitBtn1", "TBitBtn", "Form1", {16, 400, 75, 25}, "Quit Demo", 0, "BitBtn1Click"}, form.BitBtn1},
        {{"GroupBox4", "TGroupBox", "Form1", {352, 48, 129, 73}, "Trial Options", 1, ""}, form.GroupBox4},
        {{"CheckBox1", "TCheckBox", "GroupBox4", {8, 16, 105, 17}, "Trial CheckBox1", 0, "CheckBox1Click"},
         form.CheckBox1},
        {{"Button1", "TButton", "GroupBox4", {8, 40, 75, 25}, "Trial Button1", 1, "Button1Click"}, form.Button1},
        {{"GroupBox5", "TGroupBox", "Form1", {352, 144, 129, 89}, "Full Options", 2, ""}, form.GroupBox5},
        {{"CheckBox2", "TCheckBox", "GroupBox5", {8, 24, 97, 17}, "Full CheckBox2", 0, "CheckBox2Click"},
         form.CheckBox2},
        {{"Button2", "TButton", "GroupBox5", {8, 48, 97, 25}, "Full Button2", 1, "Button2Click"}, form.Button2},
    };

    EXPECT_EQ(form.Widget()->windowTitle(), "Kestrune v2.0 - Demo Basic v1.5");
    EXPECT_EQ(form.Widget()->size(), QSize(519, 452));
    EXPECT_EQ(form.Widget()->palette().color(QPalette::Window), ToQColor(clBtnFace));
    // The four controls inside the group boxes count here too: the form owns them, although a
    // group box is their parent.
    EXPECT_EQ(form.ComponentCount(), rows.size()) << "the window owns its ten controls and nothing else";

    for (const auto& [row, field] : rows) {
        SCOPED_TRACE(row.name);
        // Stops the test at a null field, since the next line dereferences it.
        ASSERT_NE(field, nullptr) << "published field not assigned";
        const TControl& control = *field;
        EXPECT_EQ(form.FindComponent(row.name), &control);
        EXPECT_EQ(control.ClassName(), row.className);
        ASSERT_NE(control.Parent(), nullptr);
        EXPECT_EQ(control.Parent()->Name(), row.parent);
        EXPECT_EQ(control.Widget()->parentWidget(), control.Parent()->Widget());

        QRect expected = row.bounds;
        const QWidget& widget = *control.Widget();
        if (&control == form.Label3) {
            // The label sizes itself to its text, in the window's font made bold.
            EXPECT_TRUE(widget.font().bold());
            EXPECT_EQ(widget.font().pixelSize(), form.Widget()->font().pixelSize());
            // The table's width of 0 for Label3 is replaced by the measured width of its text. The
            // check after it holds that measure to between 117 and 125 pixels, so a wrong font
            // cannot pass by agreeing with itself.
            expected.setWidth(QFontMetrics(widget.font()).horizontalAdvance(row.caption));
            EXPECT_NEAR(expected.width(), 121, 4);
        } else {
            EXPECT_FALSE(widget.font().bold());
        }
        // Bounds, caption and enabled state are each read from the control and from its Qt widget,
        // so a change that reached only one side is caught.
        EXPECT_EQ(QRect(control.Left(), control.Top(), control.Width(), control.Height()), expected);
        EXPECT_EQ(widget.geometry(), expected);
        EXPECT_EQ(control.Caption(), row.caption);
        EXPECT_EQ(WidgetText(widget).toStdString(), row.caption);
        EXPECT_TRUE(control.Enabled() && widget.isEnabled());

        // A control that is not a TWinControl has no tab order, so a failed cast counts as -1.
        const auto* windowed = dynamic_cast<const TWinControl*>(&control);
        EXPECT_EQ(windowed != nullptr ? windowed->TabOrder() : -1, row.tabOrder);
        EXPECT_EQ(control.OnClick.MethodName(), row.handler);
    }
    EXPECT_FALSE(form.CheckBox1->Checked());
    EXPECT_FALSE(form.CheckBox2->Checked());
}

TEST_F(MainWindowTest, TheBevelDrawsItsEtchedLineInClientColumns336And337) {
    // Bevel1 spans columns 328 to 337 and rows 8 to 424 (8 + 417 - 1), so its line fills the last
    // two columns. grab() returns device pixels, so these coordinates hold at a device pixel ratio
    // of 1.
    ShowAndActivate();
    const QImage image = Form().Widget()->grab().toImage();
    const QRgb shadow = ToQColor(clBtnShadow).rgb();
    const QRgb highlight = ToQColor(clBtnHighlight).rgb();
    const QRgb face = ToQColor(clBtnFace).rgb();
    // The pixel checks prove nothing if a line colour equals the face colour, so the test stops
    // here in that case.
    ASSERT_NE(shadow, face);
    ASSERT_NE(highlight, face);
    // Colours are compared as hex text so that a failure prints them in readable form.
    const auto at = [&image](int x, int y) {
        return QString::number(image.pixel(x, y), 16).toStdString();
    };
    const auto hex = [](QRgb color) {
        return QString::number(color, 16).toStdString();
    };
    for (int y = 8; y <= 424; ++y) {
        // ASSERT ends the test at the first wrong row instead of reporting up to 417 of them.
        ASSERT_EQ(at(335, y), hex(face)) << "row " << y;
        ASSERT_EQ(at(336, y), hex(shadow)) << "row " << y;
        ASSERT_EQ(at(337, y), hex(highlight)) << "row " << y;
        ASSERT_EQ(at(338, y), hex(face)) << "row " << y;
    }
    // The rows just above and below the bevel must show no trace of the line.
    for (const int y : {7, 425}) {
        EXPECT_EQ(at(336, y), hex(face)) << "row " << y;
        EXPECT_EQ(at(337, y), hex(face)) << "row " << y;
    }
}

TEST_F(MainWindowTest, EachExampleActionShowsItsTextInAMessageBox) {
    ShowAndActivate();
    struct Row {
        const TControl* control;
        const char* text;
        const char* closedBy;
        ModalBoxAnswerer::Answer answer;
    };
    const std::vector<Row> rows = {
        {Form().Button1, "Trial Button Action !", "OK", ModalBoxAnswerer::ClickFirstButton},
        {Form().CheckBox1, "Trial CheckBox Action !", "Esc",
         [](QWidget& box) {
             ModalBoxAnswerer::PressKey(box, Qt::Key_Escape);
         }},
        {Form().Button2, "Full Action 1", "Enter",
         [](QWidget& box) {
             ModalBoxAnswerer::PressKey(box, Qt::Key_Return);
         }},
        {Form().CheckBox2, "Full Action 2", "its close box", ModalBoxAnswerer::CloseByCloseBox},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control->Name() + " closed by " + row.closedBy);
        // Each row gets its own answerer, so a single box is expected however many came before it.
        // It must be in place before the click, which blocks while the box is open.
        ModalBoxAnswerer answerer(row.answer, {}, std::chrono::seconds(2));
        // Returns once the handler has returned, that is once the box is closed.
        ClickThroughWindow(*row.control);
        ASSERT_EQ(answerer.Boxes().size(), 1u);
        const ModalBox& box = answerer.Boxes()[0];
        EXPECT_EQ(box.text, row.text);
        EXPECT_EQ(box.title.toStdString(), Application().Title());
        EXPECT_FALSE(box.hasIcon);
        EXPECT_EQ(box.buttons, QStringList{"OK"});
        EXPECT_EQ(VisibleTopLevelCount(), 1) << "only the main window stays";
    }
}

TEST_F(MainWindowTest, TogglingTrialCheckBox1TwiceShowsItsTextEachTimeAndLeavesItCleared) {
    ShowAndActivate();
    std::vector<bool> checkedWhileShown;
    // Samples the check box while a box is open. The click sets it and the space key clears it, so
    // {true, false} shows that the state changes before the text appears.
    ModalBoxAnswerer answerer(ModalBoxAnswerer::ClickFirstButton, [&] {
        checkedWhileShown.push_back(Form().CheckBox1->Checked());
        return true;
    });
    ClickThroughWindow(*Form().CheckBox1);
    QTest::keyClick(Form().CheckBox1->Widget(), Qt::Key_Space);

    ASSERT_EQ(answerer.Boxes().size(), 2u);
    EXPECT_EQ(answerer.Boxes()[0].text, "Trial CheckBox Action !");
    EXPECT_EQ(answerer.Boxes()[1].text, "Trial CheckBox Action !");
    EXPECT_EQ(checkedWhileShown, (std::vector<bool>{true, false}));
    EXPECT_FALSE(Form().CheckBox1->Checked());
}

TEST_F(MainWindowTest, FocusStartsOnQuitDemoAndTabCyclesThroughTheFiveControls) {
    ShowAndActivate();
    const TForm1& form = Form();
    EXPECT_EQ(QApplication::focusWidget(), form.BitBtn1->Widget());

    // Follows the tab orders group by group: CheckBox1 and Button1 in GroupBox4 (1), then
    // CheckBox2 and Button2 in GroupBox5 (2), then round to BitBtn1 (0). The group boxes
    // themselves take no focus.
    const std::vector<const TControl*> forward = {form.CheckBox1, form.Button1, form.CheckBox2, form.Button2,
                                                  form.BitBtn1};
    for (const TControl* expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected->Widget()) << "Tab to " << expected->Name();
    }
    const std::vector<const TControl*> backward = {form.Button2, form.CheckBox2, form.Button1, form.CheckBox1,
                                                   form.BitBtn1};
    for (const TControl* expected : backward) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the test sends just
        // that.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), expected->Widget()) << "Shift+Tab to " << expected->Name();
    }
}

TEST_F(MainWindowTest, WhileABoxIsOpenTheMainWindowTakesNoInput) {
    ShowAndActivate();
    int blockedAttempts = 0;
    ModalBoxAnswerer answerer(ModalBoxAnswerer::ClickFirstButton, [&] {
        // Only the first call tries the clicks. If one did get through and opened another box, the
        // callback for that box would otherwise start them over again.
        if (blockedAttempts++ == 0) {
            ClickThroughWindow(*Form().Button2);
            ClickThroughWindow(*Form().CheckBox2);
            QTest::keyClick(Form().Widget()->windowHandle(), Qt::Key_Space);
        }
        return true;
    });
    ClickThroughWindow(*Form().Button1);
    ASSERT_EQ(answerer.Boxes().size(), 1u) << "a click reached the window behind the box";
    EXPECT_FALSE(Form().CheckBox2->Checked());

    // Once the box is closed, the window responds again.
    ClickThroughWindow(*Form().Button2);
    // The same answerer is still active, and its counter is past 0, so it closes this box without
    // further clicks behind it.
    ASSERT_EQ(answerer.Boxes().size(), 2u);
    EXPECT_EQ(answerer.Boxes()[1].text, "Full Action 1");
}

// The program's whole run, in a child process: create the main window, run,
// let `user` act once the loop runs, then shut down as the program does.
[[noreturn]] void RunDemo(const std::function<void()>& user) {
    Application().CreateForm(Form1);
    // A zero timer fires only once Run turns the loop, so `user` acts on a running program. The
    // references stay valid because Run has not returned by then.
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitForWindowActive(Form1->Widget())) {
            // 98 means that the window never became active and 97, below, that a top-level widget
            // outlived DestroyComponents; either one tells the failing step apart from the
            // program's own code.
            std::_Exit(98);
        }
        user();
    });
    const int code = Application().Run();
    Application().DestroyComponents();
    std::_Exit(QApplication::topLevelWidgets().isEmpty() ? code : 97);
}

using MainWindowDeathTest = WidgetTest;

// googletest runs suites whose names end in DeathTest before the others, so by default these
// children start before the tests above have shown a window.
TEST_F(MainWindowDeathTest, QuitDemoAndClosingTheWindowEndTheProgramWithExitCodeZero) {
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"click Quit Demo",
         [] {
             QTest::mouseClick(Form1->BitBtn1->Widget(), Qt::LeftButton);
         }},
        {"Space on Quit Demo, which has the focus",
         [] {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
         }},
        {"Enter on Quit Demo",
         [] {
             QTest::keyClick(Form1->BitBtn1->Widget(), Qt::Key_Return);
         }},
        {"close box",
         [] {
             Form1->Widget()->close();
         }},
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        // Each ending gets a child process of its own, as RunDemo does not return and Form1 is
        // created there.
        EXPECT_EXIT(RunDemo(ending), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace kestrune::testing
