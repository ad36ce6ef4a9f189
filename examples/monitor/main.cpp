// SPDX-License-Identifier: MIT
// The connection monitor: kestrunemonitor [--tls-* OPTION]... [HOST [PORT]].

#include <exception>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include <kestrune/application/Application.h>
#include "MonitorForm.h"
#include "ServerArguments.h"
#include "platform/forms/Widgets.h"

int main(int argc, char** argv) {
    using namespace kestrune;
    // The toolkit takes its own options (-display, -platform...) out first.
    const WidgetToolkit widgets = InitializeWidgets(argc, argv);

    // Parsed after InitializeWidgets has shortened argc and argv: an option of the toolkit left in
    // place, such as "-display", would be refused as unknown.
    const auto parsed = ParseServerArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (std::holds_alternative<ShowUsage>(parsed)) {
        std::cout << MonitorUsage;
        return 0;
    }
    if (const auto* bad = std::get_if<BadArguments>(&parsed)) {
        std::cerr << "kestrunemonitor: " << bad->message << "\n" << MonitorUsage;
        return 2;
    }
    // Must come before CreateForm: the form applies the override in its Loaded, and a later call
    // would reach only forms made after it.
    TMonitorForm::SetServerOverride(std::get<ServerOverride>(parsed));

    Application().Initialize();
    try {
        Application().CreateForm(MonitorForm);
    } catch (const std::exception& error) {
        Application().ShowException(error);
        return 1;
    }
    Application().Run();
    // `widgets` still exists here, since it is destroyed only when main returns.
    Application().DestroyComponents();
    return 0;
}
