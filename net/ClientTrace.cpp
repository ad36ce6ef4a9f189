// SPDX-License-Identifier: MIT
#include "net/ClientTrace.h"

#include <algorithm>

#include <kestrune/net/SocketErrorText.h>

namespace kestrune::trace {

namespace {

// A long answer (a CDN's) is named by its first few: the count says the rest.
constexpr std::size_t kAddressesNamed = 4;

// The word "port" stands between the two, so the colons of an IPv6 address cannot be taken for a
// separator.
std::string Where(const HostAddress& address, std::uint16_t port) {
    return HostAddressText(address) + " port " + std::to_string(port);
}

// The code comes in as an argument, not from the last error, so a socket call made in between
// cannot change what the line reports.
std::string Error(int error) {
    return std::to_string(error) + " " + SocketErrorText(error);
}

// Exactly 1 takes the singular; 0 takes the plural, as in "0 addresses".
std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Six addresses give "look-up HOST: 6 addresses: A, B, C, D and 2 more"; an empty list gives
// "look-up HOST: 0 addresses" and nothing after it.
std::string LookupAnswered(const std::string& host, const std::vector<HostAddress>& addresses) {
    std::string line = "look-up " + host + ": " + Plural(addresses.size(), "address", "addresses");
    const std::size_t named = std::min(addresses.size(), kAddressesNamed);
    for (std::size_t index = 0; index < named; ++index) {
        // The colon is written with the first address, not with the count, so that an empty list
        // leaves none dangling.
        line += (index == 0 ? ": " : ", ") + HostAddressText(addresses[index]);
    }
    // The subtraction is unsigned but cannot wrap, as named is never above the size. Exactly four
    // addresses get no tail.
    if (addresses.size() > named) {
        line += " and " + std::to_string(addresses.size() - named) + " more";
    }
    return line;
}

std::string LookupFailed(const std::string& host, const std::string& reason) {
    return "look-up " + host + " failed: " + reason;
}

// The address is worded by Where here as in the lines for failure, victory and connection, so one
// search follows an address through all of them.
std::string AttemptStarted(const HostAddress& address, std::uint16_t port) {
    return "attempt to " + Where(address, port);
}

std::string AttemptToAddressFailed(const HostAddress& address, std::uint16_t port, int error) {
    return "attempt to " + Where(address, port) + " failed: " + Error(error);
}

// The connector passes the attempts still pending once the winner is taken out: addresses that
// failed earlier or were never tried are not counted.
std::string RaceWon(const HostAddress& address, std::uint16_t port, std::size_t closed) {
    return "race won by " + Where(address, port) + ", " + Plural(closed, "other attempt", "other attempts") + " closed";
}

// The number is the limit set for the whole attempt, not a measured time.
std::string ConnectTimedOut(std::int32_t timeoutMs) {
    return "connect timeout: nothing connected within " + std::to_string(timeoutMs) + " ms";
}

std::string Connected(const HostAddress& address, std::uint16_t port) {
    return "connected to " + Where(address, port);
}

std::string TlsEstablished(const std::string& protocol, bool resumed) {
    return "TLS " + protocol + (resumed ? ", session resumed" : ", full handshake");
}

std::string AttemptFailed(int error) {
    return "attempt failed: " + Error(error);
}

std::string ConnectionLost(std::int64_t livedMs, int error) {
    return "connection lost after " + std::to_string(livedMs) + " ms: " + Error(error);
}

std::string ClosedByPeer(std::int64_t livedMs) {
    return "connection closed by the peer after " + std::to_string(livedMs) + " ms";
}

std::string RetryScheduled(std::int32_t attempt, std::int32_t delayMs, RetryReason reason, std::int32_t backoffStep) {
    std::string line = "retry " + std::to_string(attempt) + " in " + std::to_string(delayMs) + " ms: after a ";
    // There is no default case: a new RetryReason needs its own here, or the line breaks off after
    // "after a ".
    switch (reason) {
    case RetryReason::FailedAttempt:
        line += "failed attempt";
        break;
    case RetryReason::LostConnection:
        line += "lost connection";
        break;
    case RetryReason::ShortConnection:
        line += "short connection";
        break;
    }
    // Step 0 means no growing series, and the suffix is left out.
    if (backoffStep > 0) {
        line += ", backoff step " + std::to_string(backoffStep);
    }
    return line;
}

// The count must not be negative, since the cast to an unsigned type would turn -1 into a huge
// number.
std::string GaveUp(std::int32_t failures) {
    return "gave up after " + Plural(static_cast<std::size_t>(failures), "failed attempt", "failed attempts") +
           " in a row";
}

std::string ConnectedToPath(const std::string& path) {
    return "connected to " + path;
}

std::string FailingOver(const std::string& endpoint) {
    return "failover to " + endpoint;
}

std::string TunnelRequested(bool socks5, const std::string& host, std::uint16_t port) {
    // The first literal is made a std::string because two character pointers cannot be joined with
    // +.
    return std::string("tunnel through the ") + (socks5 ? "SOCKS5" : "HTTP") + " proxy to " + host + " port " +
           std::to_string(port);
}

std::string ProxyFailed(const std::string& reason) {
    return "proxy failed: " + reason;
}

}  // namespace kestrune::trace
