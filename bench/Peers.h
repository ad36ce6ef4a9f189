// SPDX-License-Identifier: MIT
#pragma once
// What the server thread does with a connection.

#include <cstdint>

#include "platform/messages/UniqueFd.h"

namespace kestrune::bench {

// Writes `volume` bytes as fast as the connection takes them, then closes.
// Every receiver under test is fed by this same sender.
void SendBulk(UniqueFd connection, std::uint64_t volume);

// Sends back whatever arrives until the peer closes.
void Echo(UniqueFd connection);

// Reads and drops whatever arrives until the peer closes.
void Drain(UniqueFd connection);

}  // namespace kestrune::bench
