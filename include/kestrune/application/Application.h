// SPDX-License-Identifier: MIT
#pragma once
// The application object: the program's title, its message loop, its main
// window, and the handler for exceptions that escape an event handler.

#include <kestrune/Export.h>

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <kestrune/application/ApplicationBackend.h>
#include <kestrune/components/Component.h>
#include <kestrune/components/Event.h>

namespace kestrune {

// "DEMOAPP.EXE" -> "Demoapp": the file name without folder and extension, every
// character after the first in lower case.
KESTRUNE_API std::string DefaultTitleFromPath(std::string_view programPath);

class KESTRUNE_API TApplication : public TComponent {
public:
    explicit TApplication(TComponent* owner);

    const std::string& Title() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }

    void Initialize() {}

    // Creates a form owned by the application. `reference` is set before the
    // form's construction runs and cleared again if construction throws. The
    // first form created becomes the main form.
    template <class T>
    void CreateForm(T*& reference);
    TComponent* MainForm() const { return mainForm_; }

    // Shows the main form (if the backend has one) and dispatches messages
    // until the quit message; returns its exit code.
    int Run();
    void ProcessMessages();
    void HandleMessage();
    // Asks the loop to end: runs the termination hooks and, when all of them
    // agree, posts the quit message with exit code 0.
    void Terminate();
    // True once a loop of the application has taken the quit message.
    bool Terminated() const { return terminated_; }
    int ExitCode() const { return exitCode_; }
    // Called by a backend when it takes the quit message out of the queue.
    void QuitReceived(int exitCode);
    // A hook returns false to veto termination.
    void AddTerminateHook(std::function<bool()> hook);

    // To be called inside a catch block: reports the exception being handled
    // (OnException if assigned, else the backend's report); EAbort is silent.
    void HandleException(TObject* sender);
    void ShowException(const std::exception& error);
    Event<void(TObject* Sender, const std::exception& Error)> OnException;

    void SetBackend(std::unique_ptr<ApplicationBackend> backend);
    ApplicationBackend& Backend();

    // Called by the form base when a form has been created.
    void FormCreated(TComponent& form);

protected:
    void Destroy() override;
    void ComponentRemoved(TComponent& component) override;

private:
    std::string title_;
    TComponent* mainForm_ = nullptr;
    std::unique_ptr<ApplicationBackend> backend_;
    std::vector<std::function<bool()>> terminateHooks_;
    bool terminated_ = false;
    int exitCode_ = 0;
};

// The program's application object, created on first use with the default
// title of the running program file.
KESTRUNE_API TApplication& Application();

template <class T>
void TApplication::CreateForm(T*& reference) {
    // The storage exists before the constructor runs, so that the reference is
    // valid during construction as it is for handlers called from it.
    void* storage = ::operator new(sizeof(T));
    reference = static_cast<T*>(storage);
    try {
        new (storage) T(this);
    } catch (...) {
        reference = nullptr;
        ::operator delete(storage);
        throw;
    }
    FormCreated(*reference);
}

}  // namespace kestrune
