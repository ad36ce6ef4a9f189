// SPDX-License-Identifier: MIT
#pragma once
// The command line of the console client:
//   kestrune-tcp [OPTION]... HOST PORT
//   kestrune-tcp --help | --version
// Parsing has no side effect: printing and exiting are left to the caller.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune {

struct ClientOptions {
    std::string host;
    std::uint16_t port = 0;
    // Failed attempts are repeated on the timer instead of ending the program.
    bool retry = false;
    // A lost connection is followed by a new one at once (implies retry).
    bool autoReconnect = false;
    // The retry period of failed attempts; the client's own default when absent.
    std::optional<std::int32_t> intervalMs;
    // Connection events are reported on standard error, not only errors.
    bool verbose = false;
    // The end of standard input shuts down the sending side of the connection.
    bool shutdownAtEndOfInput = false;
    // The program ends this long after the end of standard input.
    std::optional<std::int32_t> quitAfterInputSeconds;
    // A connection not established this long after the start ends the program.
    std::optional<std::int32_t> connectTimeoutSeconds;
};

struct CommandLine {
    enum class Outcome { Run, ShowHelp, ShowVersion, Invalid };
    Outcome outcome = Outcome::Invalid;
    ClientOptions options;
    std::string error;  // what was wrong, for Invalid
};

// `arguments` excludes the program name.
CommandLine ParseCommandLine(std::span<const char* const> arguments);

// The full help (--help), and the two lines shown after a bad command line.
std::string HelpText(const std::string& programName);
std::string UsageHint(const std::string& programName);
// What --version prints: name, version, copyright, licence.
std::string VersionText();

}  // namespace kestrune
