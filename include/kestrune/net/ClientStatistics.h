// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// What TSimpleTCPClient::Statistics() reports.

#include <kestrune/Export.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <kestrune/net/ClientCounters.h>
#include <kestrune/net/SimpleTCPClient.h>

namespace kestrune {

/// A client's counters, with its last error's text and where its connection
/// stands, read at one moment.
///
/// \linkswith{net}
struct KESTRUNE_API ClientStatistics : ClientCounters {
    /// The text of lastErrorCode, as OnError gave it; empty for none.
    std::string lastErrorText;
    /// When the current connection was established, on the system clock; the
    /// clock's epoch while no connection is established.
    std::chrono::system_clock::time_point connectedSince{};
    /// For how long the current connection has stood, in milliseconds on a
    /// monotonic clock (which no change of the system's time moves); 0 while
    /// no connection is established.
    std::int64_t connectedForMs = 0;
    /// Where the connection stands.
    TSimpleTCPClient::ConnectionState state = TSimpleTCPClient::ConnectionState::Idle;
};

}  // namespace kestrune
