// SPDX-License-Identifier: MIT
#include "ServerArguments.h"

#include <charconv>

namespace kestrune {

std::variant<ServerOverride, ShowUsage, BadArguments> ParseServerArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help") {
            return ShowUsage{};
        }
    }
    if (arguments.size() > 2) {
        return BadArguments{"too many arguments"};
    }
    ServerOverride server;
    if (!arguments.empty()) {
        if (arguments[0].empty()) {
            return BadArguments{"the host is empty"};
        }
        server.host = arguments[0];
    }
    if (arguments.size() == 2) {
        const std::string& text = arguments[1];
        unsigned port = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) {
            return BadArguments{"not a port: " + text};
        }
        server.port = static_cast<std::uint16_t>(port);
    }
    return server;
}

}  // namespace kestrune
