// SPDX-License-Identifier: MIT
#pragma once
// The standard Windows message boxes. Each is modal for the whole
// application and runs a nested loop, in which posted messages and timers go
// on being dispatched, until it is closed.

#include <string>

namespace kestrune {

// The plain message box: the application's title as caption, `text` word-
// wrapped at half the screen's width, no icon, and one "OK" button that is
// both the default (Enter) and the cancel button (Esc). Centred on the screen.
// Returns when the box has been closed by OK, Enter, Esc or its close box.
void ShowMessage(const std::string& text);

// The error box that reports an exception: error icon, `title` as caption,
// one OK button.
void ShowErrorMessage(const std::string& title, const std::string& message);

}  // namespace kestrune
