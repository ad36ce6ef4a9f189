// SPDX-License-Identifier: MIT
#pragma once
// Plays a proxy's scripted replies to a handshake in pieces of a chosen size,
// as a connection's owner would: sends what is pending after each piece, and
// stops feeding once the handshake has ended.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "net/proxy/ProxyHandshake.h"

namespace kestrune::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

struct HandshakeOutcome {
    ProxyHandshake::Progress progress = ProxyHandshake::Progress::NeedMore;
    Bytes sent;                  // everything the handshake gave to send, in order
    Bytes leftover;              // what it kept past its end, and the pieces it was not fed
    std::size_t endedAfter = 0;  // how many of the replies' bytes it had been fed when it ended
    std::string reason;
    int code = 0;

    bool operator==(const HandshakeOutcome&) const = default;
};

void PrintTo(const HandshakeOutcome& outcome, std::ostream* out);

using HandshakeFactory = std::function<std::unique_ptr<ProxyHandshake>()>;

/// Feeds `replies` in pieces of `piece` bytes (the first one `first` bytes long, when given).
HandshakeOutcome Drive(const HandshakeFactory& make, const Bytes& replies, std::size_t piece, std::size_t first = 0);

/// The outcome of feeding `replies` one byte at a time, checked to be the
/// same when they come whole and when split in two at every byte.
HandshakeOutcome DriveAtEverySplit(const HandshakeFactory& make, const Bytes& replies);

}  // namespace kestrune::test
