#pragma once
// The command line of the console client:
//   tcpclient [--auto-reconnect] [--interval MS] HOST PORT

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
    enum class Outcome { Run, ShowHelp, Invalid };
    Outcome outcome = Outcome::Invalid;
    ClientOptions options;
    std::string error;  // what was wrong, for Invalid
};

// `arguments` excludes the program name.
CommandLine ParseCommandLine(std::span<const char* const> arguments);

std::string UsageText(const std::string& programName);

}  // namespace kestrune
