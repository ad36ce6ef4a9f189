// SPDX-License-Identifier: MIT
#include "ServerArguments.h"

#include <charconv>
#include <string_view>

namespace kestrune {

namespace {

// Takes the value of `option` ("--tls-ca FILE" or "--tls-ca=FILE") when
// `arguments[at]` names it; `at` moves past what was taken. Nothing when the
// argument is another one; an error text when the value is missing or empty.
std::optional<std::variant<std::string, BadArguments>> OptionValue(const std::vector<std::string>& arguments,
                                                                   std::size_t& at, std::string_view option) {
    const std::string_view argument = arguments[at];
    if (!argument.starts_with(option)) {
        return std::nullopt;
    }
    std::string_view value;
    if (argument.size() == option.size()) {
        if (at + 1 == arguments.size()) {
            return BadArguments{std::string(option) + " needs a value"};
        }
        // The next argument is taken as it stands, even one that begins with a dash: "--tls-ca
        // --tls" names a file called "--tls". Moving `at` here keeps the caller's loop from
        // reading the value again as an argument of its own.
        value = arguments[++at];
    } else if (argument[option.size()] == '=') {
        value = argument.substr(option.size() + 1);
    } else {
        return std::nullopt;  // a longer option that begins alike
    }
    if (value.empty()) {
        return BadArguments{"empty value for " + std::string(option)};
    }
    return std::string(value);
}

}  // namespace

std::variant<ServerOverride, ShowUsage, BadArguments> ParseServerArguments(const std::vector<std::string>& arguments) {
    // Help is looked for before anything is parsed, so it wins over errors elsewhere on the line,
    // and also over an option whose value would be "-h".
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help") {
            return ShowUsage{};
        }
    }
    ServerOverride server;
    std::vector<std::string> positional;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        // A lone "-" and an empty argument count as positional; an empty one in the host's place
        // is refused further down.
        if (argument.size() < 2 || argument.front() != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--tls") {
            // value_or keeps what earlier options stored, so the TLS options add up in any order.
            server.tls = server.tls.value_or(TlsOverride{});
            continue;
        }
        if (argument == "--tls-insecure") {
            server.tls = server.tls.value_or(TlsOverride{});
            server.tls->verifyPeer = false;
            continue;
        }
        bool taken = false;
        for (const auto& [option, field] :
             {std::pair{"--tls-ca", &TlsOverride::caFile}, std::pair{"--tls-name", &TlsOverride::serverName},
              std::pair{"--tls-pin", &TlsOverride::pinnedKeys}, std::pair{"--tls-alpn", &TlsOverride::alpn}}) {
            // No result means that the argument is not this option, and the next name is tried;
            // otherwise it holds the value or the error that ends the parse. A repeated option
            // overwrites its earlier value.
            if (auto value = OptionValue(arguments, at, option)) {
                if (const auto* bad = std::get_if<BadArguments>(&*value)) {
                    return *bad;
                }
                server.tls = server.tls.value_or(TlsOverride{});
                (*server.tls).*field = std::get<std::string>(*value);
                taken = true;
                break;
            }
        }
        if (!taken) {
            return BadArguments{"unknown option " + argument};
        }
    }
    // Tested once every argument is read, so the order of the two options makes no difference.
    if (server.tls && !server.tls->verifyPeer && !server.tls->caFile.empty()) {
        return BadArguments{"--tls-ca has no use with --tls-insecure, which checks no certificate"};
    }

    if (positional.size() > 2) {
        return BadArguments{"too many arguments"};
    }
    if (!positional.empty()) {
        if (positional[0].empty()) {
            return BadArguments{"the host is empty"};
        }
        server.host = positional[0];
    }
    if (positional.size() == 2) {
        const std::string& text = positional[1];
        unsigned port = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
        // from_chars takes no sign or leading space and stops at the first character that is no
        // digit, hence the test of `end`: "80x" stops at the x. "70000" fits `unsigned` but is no
        // port, and a number too large for `unsigned` sets `error`.
        if (error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) {
            return BadArguments{"not a port: " + text};
        }
        server.port = static_cast<std::uint16_t>(port);
    }
    return server;
}

}  // namespace kestrune
