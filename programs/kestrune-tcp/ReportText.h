// SPDX-License-Identifier: MIT
#pragma once
// The words of the lines that the console client writes on standard error.
// Failures are worded as nc words them, so that scripts and readers used to
// it find the host, the port and the reason where they expect them; each
// failure line begins with the program's name, an event line does not.

#include <cstdint>
#include <string>

#include <kestrune/net/ClientCounters.h>

namespace kestrune {

struct Peer {
    std::string host;  // as given on the command line
    std::uint16_t port = 0;
};

// "connected to 127.0.0.1 port 6379"
std::string ConnectedLine(const Peer& peer);
// "retrying in 1.5 s", or "retrying now" when no wait comes first.
std::string RetryLine(std::int32_t delayMs);

// The line of an attempt that failed: the resolver's reason when the host
// could not be looked up (`lookupReason` not empty), the error's otherwise.
std::string AttemptFailedLine(const std::string& program, const Peer& peer, const std::string& reason,
                              const std::string& lookupReason);
// The line of an established connection that ended with an error.
std::string ConnectionFailedLine(const std::string& program, const Peer& peer, const std::string& reason);
// The last line after the failures in a row that end the retries, with the
// reason of the last of them.
std::string GiveUpLine(const std::string& program, const Peer& peer, const std::string& lastReason);
// "sent 12 bytes, received 5 bytes, 3 attempts (2 failed), 1 connection (0 lost)"
std::string StatisticsLine(const ClientCounters& counters);
// The line of a TLS connection whose server closed it without close_notify:
// what came before is intact, but whether it was all cannot be told.
std::string TlsCutShortLine(const std::string& program, const std::string& reason);

}  // namespace kestrune
