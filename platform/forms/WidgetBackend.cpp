// SPDX-License-Identifier: MIT
#include "platform/forms/WidgetBackend.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>

#include <kestrune/application/Application.h>
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"

namespace kestrune {

WidgetBackend::WidgetBackend() : pump_([this](int exitCode) { EndLoops(exitCode); }) {}

int WidgetBackend::Run() {
    if (auto* form = dynamic_cast<TForm*>(Application().MainForm())) {
        form->Show();
    }
    if (Application().Terminated()) {
        return Application().ExitCode();
    }
    // A loop of our own rather than QApplication::exec(): ending that one
    // goes through QCoreApplication::exit(), which leaves every later modal
    // loop returning at once, and a box shown after the loop has ended (by a
    // component being destroyed) must still show.
    QEventLoop loop;
    mainLoop_ = &loop;
    const int toolkitCode = loop.exec();
    mainLoop_ = nullptr;
    // The toolkit may end its loops on its own (a session ending): its code
    // then stands.
    return Application().Terminated() ? Application().ExitCode() : toolkitCode;
}

void WidgetBackend::EndLoops(int exitCode) {
    // As on Windows, the quit message ends the modal boxes that are
    // open, and then the application's loop.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) {
            dialog->reject();
        }
    }
    if (mainLoop_ != nullptr) {
        mainLoop_->exit(exitCode);
    }
}

void WidgetBackend::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    pump_.DispatchPending();
}

void WidgetBackend::HandleMessage() {
    if (!MessagePump::HasPending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    pump_.DispatchPending();
}

void WidgetBackend::ShowException(const std::string& title, const std::string& message) {
    ShowErrorMessage(title, message);
}

}  // namespace kestrune
