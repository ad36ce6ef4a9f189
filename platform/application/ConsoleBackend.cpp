// The application loop of a program without windows: the thread's message
// queue alone, with exceptions reported on standard error.

#include <cstdio>

#include "platform/application/Application.h"
#include "platform/application/ApplicationBackend.h"
#include "platform/messages/WinUser.h"

namespace kestrune {

namespace {

class ConsoleBackend final : public ApplicationBackend {
public:
    int Run() override {
        TApplication& application = Application();
        while (!application.Terminated()) {
            HandleMessage();
        }
        return application.ExitCode();
    }

    void ProcessMessages() override {
        MSG msg;
        while (PeekMessageA(msg, PM_REMOVE)) {
            if (!Handle(msg)) {
                return;
            }
        }
    }

    void HandleMessage() override {
        MSG msg;
        if (!PeekMessageA(msg, PM_REMOVE)) {
            WaitMessage();
            if (!PeekMessageA(msg, PM_REMOVE)) {
                return;
            }
        }
        if (Handle(msg)) {
            ProcessMessages();
        }
    }

    void ShowException(const std::string& title, const std::string& message) override {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        std::fflush(stderr);
    }

private:
    // Dispatches one message; false when it was the quit message.
    static bool Handle(const MSG& msg) {
        if (msg.message == WM_QUIT) {
            Application().QuitReceived(static_cast<int>(msg.wParam));
            return false;
        }
        try {
            DispatchMessageA(msg);
        } catch (...) {
            Application().HandleException(nullptr);
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<ApplicationBackend> MakeConsoleBackend() {
    return std::make_unique<ConsoleBackend>();
}

}  // namespace kestrune
