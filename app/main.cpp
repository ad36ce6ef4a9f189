// SPDX-License-Identifier: MIT
// The demo program: shows its main window and runs until it is closed.

#include <exception>

#include <kestrune/application/Application.h>
#include "app/Unit1.h"
#include "platform/forms/Widgets.h"

int main(int argc, char** argv) {
    using namespace kestrune;
    const WidgetToolkit widgets = InitializeWidgets(argc, argv);

    Application().Initialize();
    try {
        Application().CreateForm(Form1);
    } catch (const std::exception& error) {
        // Without its main window the program has nothing to run.
        Application().ShowException(error);
        return 1;
    }
    Application().Run();
    Application().DestroyComponents();
    return 0;
}
