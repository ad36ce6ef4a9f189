// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/CommandLine.h"

#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

namespace kestrune {

namespace {

// Plain decimal digits only: no sign, no spaces, no trailing text.
template <class Integer>
std::optional<Integer> ParseDecimal(std::string_view text, Integer minimum, Integer maximum) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (value < static_cast<std::uint64_t>(minimum) || value > static_cast<std::uint64_t>(maximum)) {
        return std::nullopt;
    }
    return static_cast<Integer>(value);
}

CommandLine Invalid(std::string error) {
    CommandLine result;
    result.error = std::move(error);
    return result;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> arguments) {
    CommandLine result;
    std::vector<std::string_view> positional;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            positional.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            result.outcome = CommandLine::Outcome::ShowHelp;
            return result;
        } else if (argument == "--version") {
            result.outcome = CommandLine::Outcome::ShowVersion;
            return result;
        } else if (argument == "--auto-reconnect") {
            result.options.autoReconnect = true;
        } else if (argument == "--interval" || argument.starts_with("--interval=")) {
            std::string_view value;
            if (argument == "--interval") {
                if (i + 1 == arguments.size()) {
                    return Invalid("--interval needs a value in milliseconds");
                }
                value = arguments[++i];
            } else {
                value = argument.substr(std::string_view("--interval=").size());
            }
            const auto interval = ParseDecimal<std::int32_t>(value, 1, std::numeric_limits<std::int32_t>::max());
            if (!interval) {
                return Invalid("invalid interval '" + std::string(value) + "': expected 1 to 2147483647 ms");
            }
            result.options.intervalMs = interval;
        } else {
            return Invalid("unknown option '" + std::string(argument) + "'");
        }
    }

    if (positional.size() < 2) {
        return Invalid("missing HOST or PORT");
    }
    if (positional.size() > 2) {
        return Invalid("unexpected argument '" + std::string(positional[2]) + "'");
    }
    if (positional[0].empty()) {
        return Invalid("empty HOST");
    }
    const auto port = ParseDecimal<std::uint16_t>(positional[1], 1, std::numeric_limits<std::uint16_t>::max());
    if (!port) {
        return Invalid("invalid port '" + std::string(positional[1]) + "': expected 1 to 65535");
    }

    result.options.host = positional[0];
    result.options.port = *port;
    result.outcome = CommandLine::Outcome::Run;
    return result;
}

std::string HelpText(const std::string& programName) {
    return "Usage: " + programName +
           " [OPTION]... HOST PORT\n"
           "Connect to PORT on HOST over TCP (IPv4), send standard input there and write\n"
           "what arrives to standard output. Connection events are reported on standard\n"
           "error, one line each: connected, disconnected, connection lost,\n"
           "error SOCKET CODE TEXT.\n"
           "\n"
           "      --auto-reconnect  open a new connection at once when one is lost\n"
           "      --interval=MS     retry a failed connection attempt every MS milliseconds\n"
           "  -h, --help            display this help and exit\n"
           "      --version         output version information and exit\n"
           "\n"
           "HOST is a host name or a dotted IPv4 address. Failed connection attempts are\n"
           "retried until one succeeds. Without --auto-reconnect the program ends once an\n"
           "established connection is lost.\n"
           "\n"
           "Exit status:\n"
           " 0  the peer closed the connection, or SIGINT or SIGTERM ended the program\n"
           " 1  the connection ended with an error, or standard output failed\n"
           " 2  the command line was wrong\n";
}

std::string UsageHint(const std::string& programName) {
    return "Usage: " + programName + " [OPTION]... HOST PORT\nTry '" + programName + " --help' for more information.\n";
}

std::string VersionText() {
    return "tcpclient (Kestrune) " KESTRUNE_VERSION
           "\n"
           "Copyright (C) 2026 The Kestrune developers.\n"
           "License: MIT <https://opensource.org/license/mit>.\n";
}

}  // namespace kestrune
