// SPDX-License-Identifier: MIT
#include "platform/resolver/ResolverTimeouts.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string_view>

namespace kestrune {

namespace {

// glibc's bounds (RES_MAXRETRANS, RES_MAXRETRY, MAXNS): larger values are
// taken as the bound, not refused.
constexpr int LongestTrySeconds = 30;
constexpr int MostAttempts = 5;
constexpr int MostServers = 3;

// The number after `key` in `word` ("timeout:3"), or false.
bool ValueOf(std::string_view word, std::string_view key, int& value) {
    if (!word.starts_with(key)) {
        return false;
    }
    const std::string_view digits = word.substr(key.size());
    int parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (error != std::errc{} || end == digits.data() || parsed < 0) {
        return false;
    }
    value = parsed;
    return true;
}

void ApplyOptions(std::istream& words, ResolverTimeouts& timeouts) {
    std::string word;
    while (words >> word) {
        int value = 0;
        if (ValueOf(word, "timeout:", value)) {
            // glibc waits at least a second, even for "timeout:0".
            timeouts.perTry = std::chrono::seconds(std::clamp(value, 1, LongestTrySeconds));
        } else if (ValueOf(word, "attempts:", value)) {
            // c-ares asks at least once; glibc would fail at once for 0.
            timeouts.attempts = std::clamp(value, 1, MostAttempts);
        }
    }
}

}  // namespace

ResolverTimeouts ReadResolverTimeouts(const std::string& resolvConf, const char* environment) {
    ResolverTimeouts timeouts;
    int servers = 0;
    std::istringstream lines(resolvConf);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "nameserver") {
            ++servers;
        } else if (keyword == "options") {
            ApplyOptions(words, timeouts);
        }
    }
    timeouts.servers = std::clamp(servers, 1, MostServers);
    if (environment != nullptr) {
        std::istringstream words(environment);
        ApplyOptions(words, timeouts);
    }
    return timeouts;
}

}  // namespace kestrune
