// SPDX-License-Identifier: MIT
// kestrune-tcp: a console TCP client on TSimpleTCPClient, driven by the
// application's message loop without a window toolkit, used as one uses nc.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <span>
#include <string_view>

#include <kestrune/application/Application.h>
#include <kestrune/application/TerminationSignals.h>
#include "programs/kestrune-tcp/CommandLine.h"
#include "programs/kestrune-tcp/ConsoleClient.h"

namespace {

constexpr int UsageExitCode = 2;
constexpr std::chrono::milliseconds SignalledDrainTime(250);

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrune;
    const std::string programName = argc > 0 ? argv[0] : "kestrune-tcp";
    const CommandLine commandLine =
        ParseCommandLine(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    switch (commandLine.outcome) {
    case CommandLine::Outcome::ShowHelp:
        std::fputs(HelpText(programName).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Outcome::ShowVersion:
        std::fputs(VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Outcome::Invalid:
        std::fprintf(stderr, "%s: %s\n%s", programName.c_str(), commandLine.error.c_str(),
                     UsageHint(programName).c_str());
        return UsageExitCode;
    case CommandLine::Outcome::Run:
        break;
    }

    // A reader that closes standard output shows up as EPIPE from write,
    // which the client handles, instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    TerminationSignals signals;
    // Error lines begin with the program's own name, as nc's do.
    const std::string_view invokedAs = programName;
    ConsoleClient client(commandLine.options, std::string(invokedAs.substr(invokedAs.rfind('/') + 1)), signals.Fd());
    bool signalled = false;
    signals.onSignal = [&client, &signalled](int) {
        signalled = true;
        client.Stop();
    };
    client.Start();
    Application().Run();
    client.ReportStatistics();
    // Ended by a signal, it gives a reader that does not keep up only a
    // moment to take what waits.
    client.DrainOutput(signalled ? SignalledDrainTime : std::chrono::milliseconds::max());
    return client.ExitCode();
}
