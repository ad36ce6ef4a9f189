// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The counters that a simple TCP client keeps of its connections.

#include <kestrune/Export.h>

#include <cstdint>

namespace kestrune {

/// What a TSimpleTCPClient has counted since it was made.
///
/// \linkswith{net}
///
/// Each figure is a plain increment where the counted thing happens, so that
/// keeping them costs nothing measurable. Bytes are the application's: with
/// TLS, the plain bytes before encryption and after decryption, not those on
/// the network.
struct KESTRUNE_API ClientCounters {
    /// Bytes that the application's receives took from the connection (OnRead's
    /// stream included); bytes that the connection still held when it ended
    /// were never received.
    std::uint64_t bytesReceived = 0;
    /// Bytes that the connection took from SendBuf (with a send queue, as
    /// they leave the queue); with TLS, taken for encryption.
    std::uint64_t bytesSent = 0;
    /// Attempts started: Connected := True, a retry, a reconnection. A race of
    /// several addresses is one attempt.
    std::uint32_t attempts = 0;
    /// Attempts that ended in an established connection (OnConnected).
    std::uint32_t connections = 0;
    /// Attempts that failed before the connection was established: refused,
    /// timed out, not looked up, TLS refused, or closed by the peer. One that
    /// the application gave up itself did not fail.
    std::uint32_t failedAttempts = 0;
    /// Established connections that ended other than by the application: an
    /// error, or the peer's close.
    std::uint32_t losses = 0;
    /// The code of the last error the client reported (OnError's), 0 for none.
    int lastErrorCode = 0;
};

}  // namespace kestrune
