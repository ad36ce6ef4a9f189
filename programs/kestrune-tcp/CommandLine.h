// SPDX-License-Identifier: MIT
#pragma once
// The command line of the console client:
//   tcpclient [--auto-reconnect] [--interval MS] HOST PORT
//   tcpclient --help | --version
// Parsing has no side effect: printing and exiting are left to the caller.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune {

struct ClientOptions {
    std::string host;
    std::uint16_t port = 0;
    bool autoReconnect = false;
    // The retry period of failed attempts; the client's own default when absent.
    std::optional<std::int32_t> intervalMs;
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
// What --version prints: name, version, copyright.
std::string VersionText();

}  // namespace kestrune
