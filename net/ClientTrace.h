// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The words of a client's trace lines (TSimpleTCPClient::OnTrace lists their
/// forms). Users grep them: a form changes only with the list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <kestrune/winsock/HostAddresses.h>

namespace kestrune::trace {

/// "look-up HOST: N addresses: A, B, C" (at most four named, then "and N more").
std::string LookupAnswered(const std::string& host, const std::vector<HostAddress>& addresses);
/// "look-up HOST failed: REASON".
std::string LookupFailed(const std::string& host, const std::string& reason);
/// "attempt to ADDRESS port PORT".
std::string AttemptStarted(const HostAddress& address, std::uint16_t port);
/// "attempt to ADDRESS port PORT failed: CODE TEXT".
std::string AttemptToAddressFailed(const HostAddress& address, std::uint16_t port, int error);
/// "race won by ADDRESS port PORT, N other attempts closed".
std::string RaceWon(const HostAddress& address, std::uint16_t port, std::size_t closed);
/// "connect timeout: nothing connected within N ms".
std::string ConnectTimedOut(std::int32_t timeoutMs);
/// "connected to ADDRESS port PORT".
std::string Connected(const HostAddress& address, std::uint16_t port);
/// "connected to PATH", for a Unix domain socket.
std::string ConnectedToPath(const std::string& path);
/// "TLS VERSION, session resumed" or "TLS VERSION, full handshake".
std::string TlsEstablished(const std::string& protocol, bool resumed);
/// "attempt failed: CODE TEXT".
std::string AttemptFailed(int error);
/// "connection lost after N ms: CODE TEXT".
std::string ConnectionLost(std::int64_t livedMs, int error);
/// "connection closed by the peer after N ms".
std::string ClosedByPeer(std::int64_t livedMs);

/// Why a retry comes.
enum class RetryReason : std::uint8_t {
    FailedAttempt,
    LostConnection,
    ShortConnection,
};

/// "retry ATTEMPT in N ms: after a failed attempt", "... after a lost
/// connection" or "... after a short connection", followed by ", backoff
/// step K" when the period is the K-th of a growing series.
std::string RetryScheduled(std::int32_t attempt, std::int32_t delayMs, RetryReason reason, std::int32_t backoffStep);
/// "gave up after N failed attempts in a row".
std::string GaveUp(std::int32_t failures);
/// "failover to ENDPOINT" (as CurrentHost() gives it).
std::string FailingOver(const std::string& endpoint);
/// "tunnel through the SOCKS5 proxy to HOST port PORT", or "the HTTP proxy".
std::string TunnelRequested(bool socks5, const std::string& host, std::uint16_t port);
/// "proxy failed: REASON".
std::string ProxyFailed(const std::string& reason);

}  // namespace kestrune::trace
