// SPDX-License-Identifier: MIT
// The demo program: shows its main window and runs until it is closed.

#include <cstdio>
#include <exception>
#include <string_view>

#include <kestrune/application/Application.h>
#include "app/Unit1.h"
#include "platform/forms/Widgets.h"

namespace {

constexpr std::string_view HelpText =
    "Usage: kestrunedemo [--help | --version]\n"
    "Show the main window of the Kestrune v2.0 demo: two groups of example\n"
    "actions, each acknowledged in a message box, and \"Quit Demo\".\n"
    "\n"
    "  --help     display this help and exit\n"
    "  --version  output version information and exit\n";

constexpr std::string_view VersionText = "kestrunedemo (Kestrune) " KESTRUNE_VERSION
                                         "\n"
                                         "Copyright (C) 2026 The Kestrune developers.\n"
                                         "License: MIT <https://opensource.org/license/mit>.\n";

// --help and --version are answered before the window toolkit starts, which
// needs a display; whatever else is on the command line is the toolkit's.
const std::string_view* InformationAskedFor(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            return &HelpText;
        }
        if (argument == "--version") {
            return &VersionText;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrune;
    if (const std::string_view* text = InformationAskedFor(argc, argv)) {
        std::fwrite(text->data(), 1, text->size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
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
