// SPDX-License-Identifier: MIT
// The thread's message queue, its windows and timers, the console backend and
// the application object.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <kestrune/application/Application.h>
#include <kestrune/application/ApplicationBackend.h>
#include <kestrune/messages/Message.h>
#include <kestrune/messages/WinUser.h>

#include "Loop.h"

namespace {

using namespace kestrune;

TEST(Messages, WindowsReceiveWhatIsSentAndPosted) {
    std::vector<UINT> received;
    const HWND window = AllocateHWnd([&](TMessage& message) {
        received.push_back(message.Msg);
        // The result shows who answered: SendMessageA with 41 returns 42, and dispatching the
        // posted message with 0 returns 1.
        message.Result = static_cast<LRESULT>(message.WParam + 1);
    });
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(SendMessageA(window, WM_USER, 41, 0), 42);
    EXPECT_TRUE(PostMessageA(window, WM_USER + 2, 0, 0));
    MSG msg;
    // PM_NOREMOVE leaves the message queued, so GetMessageA below finds the same one and does not
    // have to wait.
    ASSERT_TRUE(PeekMessageA(msg, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    ASSERT_TRUE(GetMessageA(msg));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(DispatchMessageA(msg), 1);
    EXPECT_EQ(received, (std::vector<UINT>{WM_USER, WM_USER + 2}));

    // The default answer to WM_QUERYENDSESSION is 1, agreement. Other messages such as WM_NULL get
    // 0.
    EXPECT_EQ(DefWindowProcA(window, WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(DefWindowProcA(window, WM_NULL, 0, 0), 0);
    DeallocateHWnd(window);
    EXPECT_FALSE(IsWindow(window));
    // A window that is gone refuses a post with false and answers a send with 0. Deallocating
    // handle 0 is accepted.
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
    DeallocateHWnd(0);
}

TEST(Messages, TheQuitMessageEndsGetMessageWithItsCode) {
    PostQuitMessage(3);
    MSG msg;
    // False marks the quit message, yet msg is still filled in and carries the code. Taking it
    // here also keeps it out of the loops of later tests.
    EXPECT_FALSE(GetMessageA(msg));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

// At namespace scope because CountTick is a plain function and cannot capture a local.
int timerProcCalls = 0;
void CountTick(HWND, UINT message, UINT_PTR id, std::uint32_t) {
    // Checks message and id, so only ticks of timer 7 count.
    if (message == WM_TIMER && id == 7) {
        ++timerProcCalls;
    }
}

TEST(Messages, TimersTickUntilKilled) {
    int ticks = 0;
    const HWND window = AllocateHWnd([&](TMessage& message) {
        if (message.Msg == WM_TIMER && message.WParam == 5) {
            ++ticks;
        }
    });
    EXPECT_EQ(SetTimer(window, 0, 10), 0u);  // id 0 is refused
    EXPECT_EQ(SetTimer(window, 5, 10), 5u);
    // With a callback, the ticks go to CountTick. Timer 5 has none, so its ticks reach the
    // window's handler.
    EXPECT_EQ(SetTimer(window, 7, 10, CountTick), 7u);
    EXPECT_TRUE(consumer::PumpUntil([&] { return ticks >= 2 && timerProcCalls >= 2; }));
    EXPECT_TRUE(KillTimer(window, 5));
    // A second kill finds nothing and returns false.
    EXPECT_FALSE(KillTimer(window, 5));
    DeallocateHWnd(window);
    // Deallocating the window took its remaining timer with it.
    EXPECT_FALSE(KillTimer(window, 7));
}

TEST(Messages, TheConsoleBackendRunsTheQueue) {
    const std::unique_ptr<ApplicationBackend> backend = MakeConsoleBackend();
    int received = 0;
    const HWND window = AllocateHWnd([&](TMessage&) { ++received; });
    PostMessageA(window, WM_USER, 0, 0);
    PostMessageA(window, WM_USER, 0, 0);
    // Handles everything that waits, here both messages, while HandleMessage below is given a
    // single one.
    backend->ProcessMessages();
    EXPECT_EQ(received, 2);
    PostMessageA(window, WM_USER, 0, 0);
    backend->HandleMessage();
    EXPECT_EQ(received, 3);
    PostMessageA(window, WM_USER, 0, 0);
    // Posted after the ordinary message, which Run still handles before it returns the quit code
    // 9. That is why the count reaches 4.
    PostQuitMessage(9);
    EXPECT_EQ(backend->Run(), 9);
    EXPECT_EQ(received, 4);
    backend->ShowException("consumer_suite", "the console backend reports on standard error");
    DeallocateHWnd(window);
}

// A backend that records what the application asks of it.
class RecordingBackend : public ApplicationBackend {
public:
    // Keeps a reference, because the application takes ownership of the backend while the test
    // goes on reading the log.
    explicit RecordingBackend(std::vector<std::string>& log) : log_(log) {}
    // Returns at once with a value of its own, so the application's result can be traced to the
    // backend.
    int Run() override {
        log_.push_back("Run");
        return 4;
    }
    void ProcessMessages() override { log_.push_back("ProcessMessages"); }
    void HandleMessage() override { log_.push_back("HandleMessage"); }
    void ShowException(const std::string& title, const std::string& message) override {
        log_.push_back(title + ": " + message);
    }

private:
    std::vector<std::string>& log_;
};

class TConsumerMainForm : public TComponent {
public:
    explicit TConsumerMainForm(TComponent* owner) : TComponent(owner) {}
};

TEST(Application, DrivesItsBackendAndKeepsTheFirstFormAsMain) {
    // Declared before the application, so it outlives the backend that writes to it.
    std::vector<std::string> log;
    auto application = MakeComponent<TApplication>();
    // Folder and extension are dropped, and only the first letter stays a capital.
    EXPECT_EQ(DefaultTitleFromPath("C:\\DEMO\\DEMOAPP.EXE"), "Demoapp");
    // The default title comes from the executable's name, so renaming the test program breaks this
    // check.
    EXPECT_EQ(application->Title(), "consumer_suite");
    application->SetTitle("Consumer");
    application->Initialize();
    auto backend = std::make_unique<RecordingBackend>(log);
    // Taken before the move empties the unique_ptr, for the identity check below.
    RecordingBackend* installed = backend.get();
    application->SetBackend(std::move(backend));
    EXPECT_EQ(&application->Backend(), installed);

    TConsumerMainForm* main = nullptr;
    TConsumerMainForm* second = nullptr;
    // Fills the pointer passed in and makes the application the owner, hence the count of 2.
    application->CreateForm(main);
    application->CreateForm(second);
    EXPECT_EQ(application->MainForm(), main);
    EXPECT_EQ(application->ComponentCount(), 2u);

    EXPECT_EQ(application->Run(), 4);
    application->ProcessMessages();
    application->HandleMessage();
    application->ShowException(std::runtime_error("shown"));
    try {
        throw std::runtime_error("escaped");
    } catch (...) {
        // Only the sender is passed, so the call has to stand inside the catch block, where the
        // exception is still current. Without an OnException handler the message goes to the
        // backend.
        application->HandleException(application.get());
    }
    std::string reported;
    // Once set, the handler takes the backend's place: "handled" does not appear in the log.
    application->OnException = [&](TObject*, const std::exception& error) {
        reported = error.what();
    };
    try {
        throw std::runtime_error("handled");
    } catch (...) {
        application->HandleException(application.get());
    }
    EXPECT_EQ(reported, "handled");
    EXPECT_EQ(log, (std::vector<std::string>{"Run", "ProcessMessages", "HandleMessage", "Consumer: shown",
                                             "Consumer: escaped"}));

    bool agree = false;
    // Captures `agree` by reference, so the same hook first vetoes and later allows the end.
    application->AddTerminateHook([&] { return agree; });
    application->Terminate();  // vetoed: no quit message
    MSG msg;
    // An empty queue passes too: the && then leaves msg unread.
    EXPECT_FALSE(PeekMessageA(msg, PM_NOREMOVE) && msg.message == WM_QUIT);
    agree = true;
    application->Terminate();
    // Removes the quit message, so that no later loop on this thread ends because of it.
    ASSERT_TRUE(PeekMessageA(msg, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    // Terminate only asks by posting. The application counts as ended once QuitReceived has been
    // told the code.
    EXPECT_FALSE(application->Terminated());
    application->QuitReceived(5);
    EXPECT_TRUE(application->Terminated());
    EXPECT_EQ(application->ExitCode(), 5);
    EXPECT_EQ(application->Run(), 5);  // ended: the backend is not asked again
    EXPECT_EQ(log.size(), 5u);
    application->FormCreated(*second);
    EXPECT_EQ(application->MainForm(), main);
    EXPECT_EQ(&Application(), &Application());
}

}  // namespace
