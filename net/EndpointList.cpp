// SPDX-License-Identifier: MIT
#include "net/EndpointList.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace kestrune {

namespace {

// Narrows the view from both ends without copying, so the result points into the caller's text.
// Text made only of blanks comes back empty.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole text must be a number from 1 to 65535: "80x", "+80", " 80", "0" and "65536" are all
// refused. `port` is written only on success.
bool ReadPort(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The entry must not be empty, since its first character is read unchecked. "[::1]:8080" gives
// host "::1" and port 8080; "[::1]" keeps the default port.
Endpoint ReadEntry(std::string_view entry, std::uint16_t defaultPort) {
    const Endpoint invalid{std::string(entry), 0, false};
    Endpoint endpoint{{}, defaultPort, true};
    std::string_view host = entry;
    std::string_view port;
    bool hasPort = false;
    if (entry.front() == '[') {
        const std::size_t close = entry.find(']');
        if (close == std::string_view::npos) {
            return invalid;
        }
        host = entry.substr(1, close - 1);
        const std::string_view rest = entry.substr(close + 1);
        if (!rest.empty()) {
            // After the bracket only a port may follow, so "[::1]80" is invalid.
            if (rest.front() != ':') {
                return invalid;
            }
            port = rest.substr(1);
            hasPort = true;
        }
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
        const std::size_t colon = entry.find(':');
        host = entry.substr(0, colon);
        port = entry.substr(colon + 1);
        hasPort = true;
    }
    // More than one colon without brackets: an IPv6 address, without a port.
    if (host.empty() || (hasPort && !ReadPort(port, endpoint.port))) {
        return invalid;
    }
    endpoint.host = std::string(host);
    return endpoint;
}

}  // namespace

// Cuts one entry at a time off the front of `rest`. With default port 80, "a, ,b:81," gives a:80
// and b:81. A malformed entry keeps its place in the result, marked invalid, and does not stop the
// entries after it.
std::vector<Endpoint> ParseEndpointList(const std::string& list, TAddressFamily family, std::uint16_t defaultPort) {
    std::vector<Endpoint> endpoints;
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = Trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry.empty()) {
            continue;
        }
        // A path may contain colons or brackets, so it bypasses ReadEntry.
        if (family == afUnix) {
            endpoints.push_back({std::string(entry), 0, true});
        } else {
            endpoints.push_back(ReadEntry(entry, defaultPort));
        }
    }
    return endpoints;
}

std::string EndpointText(const Endpoint& endpoint, TAddressFamily family) {
    // An invalid endpoint holds its original text in `host`, which is shown without a port.
    if (family == afUnix || !endpoint.valid) {
        return endpoint.host;
    }
    // Hosts are stored without brackets, so a colon marks an IPv6 address; the brackets keep its
    // colons apart from the port's.
    const bool version6 = endpoint.host.find(':') != std::string::npos;
    return (version6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

}  // namespace kestrune
