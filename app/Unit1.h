// SPDX-License-Identifier: MIT
#pragma once
// The main window of the demo: two groups of example features, each check box
// and button acknowledging its use in a message box, and "Quit Demo".

#include "platform/forms/Bevel.h"
#include "platform/forms/BitBtn.h"
#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/Form.h"
#include "platform/forms/GroupBox.h"
#include "platform/forms/Label.h"
#include "platform/forms/StatusBar.h"

namespace kestrune {

class TForm1 : public Published<TForm1, TForm> {
public:
    // Reads the layout, captions and event bindings from the resource TFORM1.
    explicit TForm1(TComponent* owner);

    // Published fields, assigned by the form reader; the form owns them.
    TStatusBar* StatusBar1 = nullptr;
    TBitBtn* BitBtn1 = nullptr;
    TBevel* Bevel1 = nullptr;
    TGroupBox* GroupBox4 = nullptr;
    TCheckBox* CheckBox1 = nullptr;
    TButton* Button1 = nullptr;
    TGroupBox* GroupBox5 = nullptr;
    TCheckBox* CheckBox2 = nullptr;
    TButton* Button2 = nullptr;
    TLabel* Label3 = nullptr;

    // Published handlers, bound by name from the form description.
    void Button1Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void CheckBox2Click(TObject* Sender);
    void BitBtn1Click(TObject* Sender);

    static ClassInfo Describe(DescribeKey);
};

// The main window, set while it is being created.
extern TForm1* Form1;

}  // namespace kestrune
