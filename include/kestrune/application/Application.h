// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The application object: the program's title, its message loop, its main
/// window, and the handler for exceptions that escape an event handler.

#include <kestrune/Export.h>

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <kestrune/application/ApplicationBackend.h>
#include <kestrune/application/TerminationSignals.h>
#include <kestrune/components/Component.h>
#include <kestrune/components/Event.h>

namespace kestrune {

/// "DEMOAPP.EXE" -> "Demoapp": the file name without folder and extension,
/// every character after the first in lower case.
/// \param programPath the program file's path.
/// \return the default title.
KESTRUNE_API std::string DefaultTitleFromPath(std::string_view programPath);

/// The program's application object (see Application()): it runs the
/// calling thread's message loop, which drives every component of the thread,
/// ends it on Terminate(), and reports exceptions that escape a handler.
///
/// \linkswith{net}
class KESTRUNE_API TApplication : public TComponent {
public:
    /// \param owner the component that frees this one, or null.
    explicit TApplication(TComponent* owner);

    /// The title that message boxes are captioned with.
    /// \return the title.
    const std::string& Title() const { return title_; }
    /// \param title see Title().
    void SetTitle(std::string title) { title_ = std::move(title); }

    /// Kept for programs written for the original platform; does nothing.
    void Initialize() {}

    /// Creates a form owned by the application. `reference` is set before the
    /// form's construction runs and cleared again if construction throws. The
    /// first form created becomes the main form.
    /// \param reference where the new form is stored.
    template <class T>
    void CreateForm(T*& reference);
    /// The first form created, or null.
    /// \return the form, owned by the application.
    TComponent* MainForm() const { return mainForm_; }

    /// Shows the main form (if the backend has one) and dispatches messages
    /// until the quit message.
    /// \return the quit message's exit code.
    int Run();
    /// Handles every pending message and returns without waiting.
    void ProcessMessages();
    /// Handles pending messages, first waiting for one if there is none.
    void HandleMessage();
    /// Asks the loop to end: runs the termination hooks and, when all of them
    /// agree, posts the quit message with exit code 0.
    void Terminate();
    /// True once a loop of the application has taken the quit message.
    /// \return whether the quit message was taken.
    bool Terminated() const { return terminated_; }
    /// The exit code of the quit message taken, 0 before.
    /// \return the code.
    int ExitCode() const { return exitCode_; }
    /// Called by a backend when it takes the quit message out of the queue.
    /// \param exitCode the quit message's exit code.
    void QuitReceived(int exitCode);
    /// Adds a hook that Terminate() asks first.
    /// \param hook returns false to veto termination.
    void AddTerminateHook(std::function<bool()> hook);
    /// Opt-in: from now on SIGINT and SIGTERM end the loop as Terminate()
    /// does (the termination hooks are asked first), with the exit code a
    /// shell gives a process ended by the signal: 128 + its number (130 for
    /// SIGINT, 143 for SIGTERM). Call it on the main thread before any other
    /// thread starts (see TerminationSignals); a second call changes nothing.
    /// Throws std::system_error when the signals cannot be watched.
    void EndOnTerminationSignals();

    /// To be called inside a catch block: reports the exception being handled
    /// (OnException if assigned, else the backend's report); EAbort is silent.
    /// \param sender the object whose handler threw.
    void HandleException(TObject* sender);
    /// Reports an exception through the backend (a message box, or standard error).
    /// \param error the exception.
    void ShowException(const std::exception& error);
    /// Raised by HandleException() instead of the backend's report.
    Event<void(TObject* Sender, const std::exception& Error)> OnException;

    /// Replaces what drives the loop (the console backend by default).
    /// \param backend the new backend.
    void SetBackend(std::unique_ptr<ApplicationBackend> backend);
    /// What drives the loop.
    /// \return the backend, owned by the application.
    ApplicationBackend& Backend();

    /// Called by the form base when a form has been created.
    /// \param form the new form.
    void FormCreated(TComponent& form);

protected:
    /// Destroys the components the application owns, the main form among them.
    void Destroy() override;
    /// Forgets the main form when it goes.
    /// \param component the component removed from the application.
    void ComponentRemoved(TComponent& component) override;

private:
    void TerminateWith(int exitCode);

    std::string title_;
    TComponent* mainForm_ = nullptr;
    std::unique_ptr<ApplicationBackend> backend_;
    std::vector<std::function<bool()>> terminateHooks_;
    bool terminated_ = false;
    int exitCode_ = 0;
    std::unique_ptr<TerminationSignals> terminationSignals_;
};

/// The program's application object, created on first use with the default
/// title of the running program file.
/// \return the object, which lives until the program ends.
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
