#pragma once
// Request and answer of 64 bytes against the echo thread, one at a time.

#include <cstdint>

namespace kestrune::bench {

inline constexpr int RoundTripMessageSize = 64;

// Round trips per second over a plain blocking socket (send, then recv until
// the answer is whole).
double MeasurePlainRoundTrips(std::uint16_t port, int count);

// Round trips per second through TSimpleTCPClient: SendBuf, then OnRead until
// the answer is whole, then the next SendBuf from inside OnRead.
double MeasureClientRoundTrips(std::uint16_t port, int count);

}  // namespace kestrune::bench
