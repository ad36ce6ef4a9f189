// SPDX-License-Identifier: MIT
#pragma once
// The application loop of a program with windows: the toolkit's event loop,
// with the thread's message queue folded into it by a MessagePump.

#include <QEventLoop>
#include <QPointer>

#include <kestrune/application/ApplicationBackend.h>
#include "platform/forms/MessagePump.h"

namespace kestrune {

class WidgetBackend final : public ApplicationBackend {
public:
    WidgetBackend();

    // Shows the application's main form and runs the toolkit's loop until
    // the quit message; returns its exit code.
    int Run() override;
    void ProcessMessages() override;
    void HandleMessage() override;
    // Shows the error message box.
    void ShowException(const std::string& title, const std::string& message) override;

private:
    void EndLoops(int exitCode);

    MessagePump pump_;
    QPointer<QEventLoop> mainLoop_;
};

}  // namespace kestrune
