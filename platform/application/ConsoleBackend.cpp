// SPDX-License-Identifier: MIT
// The application loop of a program without windows: the thread's message
// queue alone, with exceptions reported on standard error.

#include <cstdio>

#include <kestrune/application/Application.h>
#include <kestrune/application/ApplicationBackend.h>
#include <kestrune/messages/WinUser.h>
#include "platform/messages/ThreadQueue.h"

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

    // One look at the kernel per call: it waits there only when nothing is
    // ready, and what that look queued is handled without looking again, so a
    // loop of one exchange per call costs one epoll_wait an exchange.
    // Descriptors that become ready meanwhile are seen by the next call.
    void HandleMessage() override {
        ThreadQueue* queue = ThreadQueue::Current();
        if (queue == nullptr) {
            return;
        }
        MSG msg;
        Waiting waiting = Waiting::Block;
        while (queue->Next(msg, Removal::Remove, waiting) && Handle(msg)) {
            waiting = Waiting::Queued;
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
