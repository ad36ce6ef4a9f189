// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/ReportText.h"

namespace kestrune {

namespace {

// A Unix domain socket has its path alone.
std::string HostAndPort(const Peer& peer) {
    // Port 0 stands for a Unix domain socket here and in Transport, so the two must keep testing
    // the same value.
    return peer.port == 0 ? peer.host : peer.host + " port " + std::to_string(peer.port);
}

// What nc names the connection's kind with: a Unix domain socket has no port.
std::string Transport(const Peer& peer) {
    return peer.port == 0 ? " (unix)" : " (tcp)";
}

// Seconds with as many decimals as the milliseconds need: "20", "1.5", "0.05".
std::string SecondsText(std::int32_t milliseconds) {
    std::string text = std::to_string(milliseconds / 1000);
    if (const std::int32_t rest = milliseconds % 1000; rest != 0) {
        // Adding 1000 keeps the leading zeros: 50 ms gives "1050", then "050", and without its
        // trailing zero "05", so the text is "0.05".
        std::string fraction = std::to_string(1000 + rest).substr(1);
        // The rest is not 0, so a digit other than '0' is found; otherwise npos + 1 would wrap to
        // 0 and erase the whole fraction.
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

}  // namespace

std::string StatisticsLine(const ClientCounters& counters) {
    const auto count = [](std::uint64_t n, const char* one) {
        // Only exactly 1 goes without the "s", so zero reads "0 bytes".
        return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
    };
    return "sent " + count(counters.bytesSent, "byte") + ", received " + count(counters.bytesReceived, "byte") + ", " +
           count(counters.attempts, "attempt") + " (" + std::to_string(counters.failedAttempts) + " failed), " +
           count(counters.connections, "connection") + " (" + std::to_string(counters.losses) + " lost)";
}

std::string ConnectedLine(const Peer& peer) {
    return "connected to " + HostAndPort(peer);
}

std::string RetryLine(std::int32_t delayMs) {
    // Zero and negative delays stop here, as SecondsText needs a remainder that is not negative
    // for its padding.
    return delayMs > 0 ? "retrying in " + SecondsText(delayMs) + " s" : "retrying now";
}

std::string AttemptFailedLine(const std::string& program, const Peer& peer, const std::string& reason,
                              const std::string& lookupReason) {
    // A look-up reason takes precedence, and `reason` is then left out of the line.
    if (!lookupReason.empty()) {
        return program + ": getaddrinfo for host \"" + peer.host + "\" port " + std::to_string(peer.port) + ": " +
               lookupReason;
    }
    return program + ": connect to " + HostAndPort(peer) + Transport(peer) + " failed: " + reason;
}

std::string ConnectionFailedLine(const std::string& program, const Peer& peer, const std::string& reason) {
    return program + ": connection to " + HostAndPort(peer) + Transport(peer) + ": " + reason;
}

std::string GiveUpLine(const std::string& program, const Peer& peer, const std::string& lastReason) {
    return program + ": giving up on " + HostAndPort(peer) + ": " + lastReason;
}

std::string TlsCutShortLine(const std::string& program, const std::string& reason) {
    return program + ": TLS: " + reason +
           ": the server closed the connection without close_notify; the output is intact up to there, but may be "
           "cut short";
}

}  // namespace kestrune
