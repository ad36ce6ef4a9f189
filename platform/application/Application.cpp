// SPDX-License-Identifier: MIT
#include <kestrune/application/Application.h>

#include <unistd.h>

#include <array>
#include <cctype>

#include <kestrune/components/ClassInfo.h>
#include <kestrune/messages/WinUser.h>
#include "platform/components/Exceptions.h"

namespace kestrune {

namespace {

// Keeps the application's title, main form, message-loop backend and exit state. Ending takes two
// steps: TerminateWith asks the hooks and posts a quit message, and QuitReceived later records the
// exit code and sets the flag that makes Run return at once. Exceptions passed to HandleException
// go to OnException or to the backend for display. The default title comes from the executable's
// path and is empty when that path cannot be read.
std::string RunningProgramPath() {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

// Drops the folders and the last extension, then lowers all but the first character:
// "/opt/MyTool.bin" gives "Mytool", and "a.tar.gz" gives "a.tar".
std::string DefaultTitleFromPath(std::string_view programPath) {
    const auto slash = programPath.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? programPath : programPath.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    std::string title(name);
    for (std::size_t i = 1; i < title.size(); ++i) {
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    }
    return title;
}

TApplication::TApplication(TComponent* owner)
    : TComponent(owner), title_(DefaultTitleFromPath(RunningProgramPath())), backend_(MakeConsoleBackend()) {}

// The signal watcher is released first, so its callback cannot run the terminate hooks while
// components are being destroyed.
void TApplication::Destroy() {
    // The components go first (the main form among them), while the backend
    // that may still show a message for them exists.
    terminationSignals_.reset();
    DestroyComponents();
    TComponent::Destroy();
}

void TApplication::ComponentRemoved(TComponent& component) {
    // Avoids a dangling pointer; the next form created then becomes the main form.
    if (&component == mainForm_) {
        mainForm_ = nullptr;
    }
}

void TApplication::FormCreated(TComponent& form) {
    if (mainForm_ == nullptr) {
        mainForm_ = &form;
    }
}

int TApplication::Run() {
    // The quit message may already have been handled, for instance by ProcessMessages before Run
    // was called.
    if (terminated_) {
        return exitCode_;
    }
    return backend_->Run();
}

void TApplication::ProcessMessages() {
    backend_->ProcessMessages();
}

void TApplication::HandleMessage() {
    backend_->HandleMessage();
}

void TApplication::AddTerminateHook(std::function<bool()> hook) {
    terminateHooks_.push_back(std::move(hook));
}

void TApplication::Terminate() {
    TerminateWith(0);
}

void TApplication::TerminateWith(int exitCode) {
    // Hooks run in the order they were added; the first to return false cancels the ending, and
    // later ones are not asked.
    for (const auto& hook : terminateHooks_) {
        if (!hook()) {
            return;
        }
    }
    PostQuitMessage(exitCode);
}

void TApplication::EndOnTerminationSignals() {
    if (terminationSignals_) {
        return;
    }
    terminationSignals_ = std::make_unique<TerminationSignals>();
    // As a shell reports a process that the signal ended.
    constexpr int SignalledExitBase = 128;
    terminationSignals_->onSignal = [this](int signal) {
        // SIGINT (2) gives 130 and SIGTERM (15) gives 143, unless a hook refuses.
        TerminateWith(SignalledExitBase + signal);
    };
}

void TApplication::QuitReceived(int exitCode) {
    terminated_ = true;
    exitCode_ = exitCode;
}

void TApplication::HandleException(TObject* sender) {
    try {
        // Rethrows the exception being handled, so this must be called from within a catch block;
        // with none active, the program would terminate.
        throw;
    } catch (const EAbort&) {
        // The silent exception: unwinding was all it was for.
    } catch (const std::exception& error) {
        if (OnException) {
            OnException(sender, error);
        } else {
            ShowException(error);
        }
    } catch (...) {
        ShowException(Exception("Unknown exception"));
    }
}

void TApplication::ShowException(const std::exception& error) {
    backend_->ShowException(title_, error.what());
}

void TApplication::SetBackend(std::unique_ptr<ApplicationBackend> backend) {
    // A null backend is ignored and the current one stays, because the other methods dereference
    // backend_ unchecked.
    if (backend) {
        backend_ = std::move(backend);
    }
}

ApplicationBackend& TApplication::Backend() {
    return *backend_;
}

TApplication& Application() {
    static const ComponentPtr<TApplication> application = MakeComponent<TApplication>();
    return *application;
}

}  // namespace kestrune
