// SPDX-License-Identifier: MIT
// What the client tells of its connections: the counters that SetState, the
// failure paths and the receives and sends keep, read together with the
// state, and the kernel's figures of the current TCP connection.

#include <kestrune/net/ClientStatistics.h>
#include <kestrune/net/SimpleTCPClient.h>
#include <kestrune/net/SocketErrorText.h>

namespace kestrune {

ClientStatistics TSimpleTCPClient::Statistics() const {
    ClientStatistics statistics;
    static_cast<ClientCounters&>(statistics) = FCounters;
    if (FCounters.lastErrorCode != 0) {
        statistics.lastErrorText = SocketErrorText(FCounters.lastErrorCode);
    }
    statistics.state = FState;
    if (FState == ConnectionState::Established) {
        statistics.connectedSince = FEstablishedAt;
        statistics.connectedForMs = ClockMs() - FEstablishedAtMs;
    }
    return statistics;
}

std::optional<TcpConnectionInfo> TSimpleTCPClient::TcpInfo() const {
    if (FSocket == INVALID_SOCKET ||
        (FState != ConnectionState::Handshaking && FState != ConnectionState::Established)) {
        return std::nullopt;
    }
    TcpConnectionInfo info;
    if (SocketTcpInfo(FSocket, &info) != 0) {
        return std::nullopt;
    }
    return info;
}

// Only a failure or the peer ends a connection this way; the application's
// own Connected := False is neither a failed attempt nor a loss.
void TSimpleTCPClient::CountUnaskedEnd() {
    switch (FState) {
    case ConnectionState::Connecting:
    case ConnectionState::Tunnelling:
    case ConnectionState::Handshaking:
        ++FCounters.failedAttempts;
        break;
    case ConnectionState::Established:
        ++FCounters.losses;
        break;
    case ConnectionState::Idle:
    case ConnectionState::WaitingToRetry:
    case ConnectionState::GivenUp:
        break;
    }
}

}  // namespace kestrune
