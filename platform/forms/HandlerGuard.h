// SPDX-License-Identifier: MIT
#pragma once
// Runs an event handler for a toolkit signal or event.

#include <functional>

namespace kestrune {

class TObject;

// An exception must not unwind through the toolkit's own frames, so one that
// escapes `handler` is handed to the application's exception handler here, as
// the message loop does for a dispatched message; the toolkit goes on.
void RunHandler(TObject* sender, const std::function<void()>& handler) noexcept;

}  // namespace kestrune
