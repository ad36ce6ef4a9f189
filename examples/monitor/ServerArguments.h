// SPDX-License-Identifier: MIT
#pragma once
// The monitor's command line: [HOST [PORT]].

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrune {

// The server named on the command line; what is not given stays as stored.
struct ServerOverride {
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
};

struct ShowUsage {};
struct BadArguments {
    std::string message;
};

// The server to watch, a request for help (-h, --help), or what is wrong.
std::variant<ServerOverride, ShowUsage, BadArguments> ParseServerArguments(const std::vector<std::string>& arguments);

inline constexpr const char* MonitorUsage =
    "Usage: kestrunemonitor [HOST [PORT]]\n"
    "Watches one TCP server: connects to HOST at PORT (by default those stored in the\n"
    "window's form, 127.0.0.1 and 6379), reconnects when the connection is lost, and\n"
    "shows its state, the last error and the counts of connections and bytes.\n";

}  // namespace kestrune
