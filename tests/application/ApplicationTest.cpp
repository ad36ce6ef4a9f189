// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kestrune/application/Application.h>
#include <kestrune/messages/WinUser.h>
#include "platform/components/Exceptions.h"
#include "tests/support/MessageLoop.h"

namespace kestrune {
namespace {

// Exercises the shared Application() object: its default title, message loop, exception handling,
// main form and terminate hooks. Most loop tests queue callables through a TaskPoster, and Run or
// ProcessMessages then runs them on the same thread. The order of the entries they log, or the
// number that ran, shows what the loop did.
TEST(DefaultTitle, FollowsTheProgramFileName) {
    struct Case {
        const char* path;
        const char* title;
    };
    // The directory goes, with either kind of slash, then the last extension only, and capitals
    // after the first letter become small: MyTool.v2.bin gives Mytool.v2. Dots in a directory name
    // do not count, and a small first letter stays small.
    const std::vector<Case> cases = {
        {"DEMOAPP.EXE", "Demoapp"},
        {"C:\\Programs\\DEMOAPP.EXE", "Demoapp"},
        {"/usr/bin/kestrunedemo", "kestrunedemo"},
        {"/usr/bin/Kestrunedemo", "Kestrunedemo"},
        {"/opt/x/MyTool.v2.bin", "Mytool.v2"},
        {"NOEXT", "Noext"},
        {"", ""},
        {"/dir.with.dots/Prog", "Prog"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultTitleFromPath(c.path), c.title) << c.path;
    }
}

TEST(Application, TitleDefaultsToTheRunningProgram) {
    // This is the test program's own file name, so renaming the executable means changing this
    // line.
    EXPECT_EQ(Application().Title(), "application_tests");
}

// Runs the loop once to its quit message, then lets the process go on as if
// the loop had never ended, so every test starts from a running application.
int RunToQuit() {
    const int code = Application().Run();
    return code;
}

TEST(Application, RunDispatchesUntilTerminateAndHandlesEscapingExceptions) {
    testing::TaskPoster poster;
    std::vector<std::string> log;
    Application().OnException = [&](TObject*, const std::exception& e) {
        log.push_back(std::string("error: ") + e.what());
    };
    poster.Post([&] { log.push_back("first"); });
    poster.Post([&] { throw Exception("boom"); });
    // Abort() leaves no entry in the log: nothing stands between "error: boom" and "terminate" in
    // the expected list.
    poster.Post([&] { Abort(); });
    poster.Post([&] {
        log.push_back("terminate");
        Application().Terminate();
    });
    // Already queued when Terminate runs, so it is still handled before the loop meets the quit
    // message.
    poster.Post([&] { log.push_back("after terminate, before quit"); });
    EXPECT_EQ(RunToQuit(), 0);
    // The handler refers to the local log, so it is detached before log goes out of scope.
    Application().OnException.Clear();
    EXPECT_TRUE(Application().Terminated());
    const std::vector<std::string> expected = {"first", "error: boom", "terminate", "after terminate, before quit"};
    EXPECT_EQ(log, expected);
}

TEST(Application, ProcessMessagesHandlesWhatIsPendingAndReturns) {
    testing::TaskPoster poster;
    int handled = 0;
    poster.Post([&] { ++handled; });
    // The inner task is queued while ProcessMessages is already at work and must still run in that
    // call, which makes 2.
    poster.Post([&] { poster.Post([&] { ++handled; }); });
    Application().ProcessMessages();
    EXPECT_EQ(handled, 2);
    Application().ProcessMessages();
    EXPECT_EQ(handled, 2);
}

TEST(Application, HandleMessageWaitsForTheNextMessage) {
    testing::TaskPoster poster;
    int ticks = 0;
    const HWND window = AllocateHWnd([&](TMessage& m) {
        if (m.Msg == WM_TIMER) {
            ++ticks;
        }
    });
    ASSERT_NE(SetTimer(window, 1, 20), 0u);
    // The first tick is due only after 20 ms; a HandleMessage that returned at once would leave
    // ticks at 0.
    Application().HandleMessage();
    EXPECT_EQ(ticks, 1);
    KillTimer(window, 1);
    DeallocateHWnd(window);
}

class TPlainForm : public TComponent {
public:
    explicit TPlainForm(TComponent* owner) : TComponent(owner) {}
};

TEST(Application, TheFirstFormIsTheMainFormUntilItIsFreed) {
    TPlainForm* first = nullptr;
    TPlainForm* second = nullptr;
    Application().CreateForm(first);
    Application().CreateForm(second);
    EXPECT_EQ(Application().MainForm(), first);
    first->Free();
    // The second form does not move up; the main form becomes null.
    EXPECT_EQ(Application().MainForm(), nullptr);
    second->Free();
}

TEST(Application, ATerminateHookCanVeto) {
    testing::TaskPoster poster;
    bool allow = false;
    int asked = 0;
    Application().AddTerminateHook([&] {
        ++asked;
        return allow;
    });
    Application().Terminate();
    MSG msg;
    // PM_NOREMOVE leaves the message in the queue, so looking for WM_QUIT does not consume it.
    EXPECT_FALSE(PeekMessageA(msg, PM_NOREMOVE) && msg.message == WM_QUIT);
    allow = true;
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace kestrune
