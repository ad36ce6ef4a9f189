// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// What drives the application object's loop. The console backend runs the
/// thread's message queue alone; the widget backend (platform/forms) runs the
/// toolkit's event loop with the message queue folded into it.

#include <kestrune/Export.h>

#include <memory>
#include <string>

namespace kestrune {

/// What drives TApplication's loop; see TApplication::SetBackend().
///
/// \linkswith{net}
class KESTRUNE_API ApplicationBackend {
public:
    virtual ~ApplicationBackend() = default;
    /// Dispatches messages until the quit message.
    /// \return the quit message's exit code.
    virtual int Run() = 0;
    /// Handles every pending message (and toolkit event) and returns without waiting.
    virtual void ProcessMessages() = 0;
    /// Handles pending messages, first waiting for one if there is none.
    virtual void HandleMessage() = 0;
    /// Reports an exception that escaped a handler.
    /// \param title the application's title.
    /// \param message the exception's text.
    virtual void ShowException(const std::string& title, const std::string& message) = 0;
};

/// Runs the calling thread's message queue; reports exceptions on standard error.
/// \return the new backend.
KESTRUNE_API std::unique_ptr<ApplicationBackend> MakeConsoleBackend();

}  // namespace kestrune
