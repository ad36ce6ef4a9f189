// SPDX-License-Identifier: MIT
// Ending the application's loop on SIGINT and SIGTERM, in a child process of
// its own: the signal goes to the whole process, which has only the one
// thread there.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <kestrune/application/Application.h>

namespace kestrune {
namespace {

// Ends a child that hangs; the exit status then tells SIGALRM, not the code
// the test waits for.
constexpr unsigned WatchdogSeconds = 5;

[[noreturn]] void RunLoopAndExit() {
    ::_exit(Application().Run());
}

TEST(TerminationSignalsDeathTest, ASignalEndsTheLoopWithItsShellExitCode) {
    struct Case {
        int signal;
        int exitCode;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.signal);
        EXPECT_EXIT(
            {
                ::alarm(WatchdogSeconds);
                Application().EndOnTerminationSignals();
                ::kill(::getpid(), c.signal);
                RunLoopAndExit();
            },
            ::testing::ExitedWithCode(c.exitCode), "");
    }
}

TEST(TerminationSignalsDeathTest, TheTerminationHooksAreAskedFirst) {
    EXPECT_EXIT(
        {
            ::alarm(WatchdogSeconds);
            Application().EndOnTerminationSignals();
            int asked = 0;
            // The first signal is vetoed; the second one ends the loop.
            Application().AddTerminateHook([&asked] {
                if (++asked == 1) {
                    ::kill(::getpid(), SIGINT);
                    return false;
                }
                return true;
            });
            ::kill(::getpid(), SIGTERM);
            RunLoopAndExit();
        },
        ::testing::ExitedWithCode(130), "");
}

TEST(TerminationSignalsDeathTest, WithoutTheOptInASignalEndsTheProcessAsBefore) {
    EXPECT_EXIT(
        {
            ::alarm(WatchdogSeconds);
            ::kill(::getpid(), SIGTERM);
            RunLoopAndExit();
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace kestrune
