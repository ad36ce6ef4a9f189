// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include <kestrune/application/Application.h>
#include "platform/components/ClassBuilder.h"
#include "platform/forms/Dialogs.h"

namespace kestrune {

// Null until main passes it to Application().CreateForm, so code that runs earlier must not go
// through it.
TForm1* Form1 = nullptr;

// The pointer fields hold their null initializers when this body starts; ReadFormResource then
// assigns them, so code that uses a control belongs after the call.
TForm1::TForm1(TComponent* owner) : Published(owner) {
    ReadFormResource();
}

void TForm1::Button1Click(TObject* /*Sender*/) {
    ShowMessage("Trial Button Action !");
}

void TForm1::CheckBox1Click(TObject* /*Sender*/) {
    ShowMessage("Trial CheckBox Action !");
}

void TForm1::Button2Click(TObject* /*Sender*/) {
    ShowMessage("Full Action 1");
}

void TForm1::CheckBox2Click(TObject* /*Sender*/) {
    ShowMessage("Full Action 2");
}

void TForm1::BitBtn1Click(TObject* /*Sender*/) {
    Application().Terminate();
}

// Pairs each published member with the name the form description uses for it. Renaming a control
// or handler means changing the string here and in the description together, and a new one needs
// its own entry before Build.
ClassInfo TForm1::Describe(DescribeKey) {
    return Publish("TForm1")
        .Field("StatusBar1", &TForm1::StatusBar1)
        .Field("BitBtn1", &TForm1::BitBtn1)
        .Field("Bevel1", &TForm1::Bevel1)
        .Field("GroupBox4", &TForm1::GroupBox4)
        .Field("CheckBox1", &TForm1::CheckBox1)
        .Field("Button1", &TForm1::Button1)
        .Field("GroupBox5", &TForm1::GroupBox5)
        .Field("CheckBox2", &TForm1::CheckBox2)
        .Field("Button2", &TForm1::Button2)
        .Field("Label3", &TForm1::Label3)
        .Method("Button1Click", &TForm1::Button1Click)
        .Method("CheckBox1Click", &TForm1::CheckBox1Click)
        .Method("Button2Click", &TForm1::Button2Click)
        .Method("CheckBox2Click", &TForm1::CheckBox2Click)
        .Method("BitBtn1Click", &TForm1::BitBtn1Click)
        .Build();
}

}  // namespace kestrune
