// SPDX-License-Identifier: MIT
#pragma once
// Start-up of the widget toolkit for a program with windows.

#include <memory>

class QApplication;

namespace kestrune {

// The toolkit for the program's lifetime. While it exists the application
// object runs the toolkit's loop; when it goes, it destroys the forms the
// application object still owns (no widget may outlive the toolkit) and
// hands the application back to the console loop.
class WidgetToolkit {
public:
    WidgetToolkit(int& argc, char** argv);
    ~WidgetToolkit();
    WidgetToolkit(const WidgetToolkit&) = delete;
    WidgetToolkit& operator=(const WidgetToolkit&) = delete;

private:
    std::unique_ptr<QApplication> application_;
};

// Creates the toolkit with the classic Windows look: the "Windows" style,
// the dialog font's stand-in as the default font, the icon MAINICON (when the
// program carries one), and a loop that ends by the quit message only, not
// when the last window closes. Throws Exception when called a second time.
[[nodiscard]] WidgetToolkit InitializeWidgets(int& argc, char** argv);

}  // namespace kestrune
