// SPDX-License-Identifier: MIT
#pragma once
// The TLS side of the benchmark's loopback servers. Every TLS contender meets
// the same server: TLS 1.3 with TLS_AES_128_GCM_SHA256 only, so that all of
// them run the same suite whatever they would offer, and no session tickets,
// so that every handshake is a full one. The server's certificate comes from
// the benchmark's own CA (tests/tls/TestPki), which the clients verify.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "bench/LoopbackServer.h"
#include "platform/tls/OpenSslHandles.h"
#include "tests/tls/TestPki.h"

namespace kestrune::bench {

// The one suite that the server accepts, and the protocol it speaks.
inline constexpr const char* TlsBenchSuite = "TLS_AES_128_GCM_SHA256";

class TlsLoopbackServer {
public:
    // `serve` gets each connection (a blocking socket) once its handshake is
    // done; a connection whose handshake fails is dropped. With `cpu` set,
    // the thread that serves a connection runs on that CPU from its accept on.
    TlsLoopbackServer(const testing::TestCredential& identity, std::function<void(SSL* connection)> serve,
                      Serving serving = Serving::OneAtATime, std::optional<std::size_t> cpu = std::nullopt);

    std::uint16_t Port() const { return server_.Port(); }

private:
    void Serve(UniqueFd connection) const;

    tls::UniqueSslContext context_;
    std::function<void(SSL*)> serve_;
    std::optional<std::size_t> cpu_;
    LoopbackServer server_;  // last: its thread uses the members above
};

// Makes the handshake on an accepted connection (a blocking socket) with the
// same settings as TlsLoopbackServer, and leaves the connection open: for a
// server that keeps idle clients' connections.
std::function<void(int fd)> TlsHandshakeOnly(const testing::TestCredential& identity);

// What a TLS connection is served with, as Peers.h does for plain ones.
// Writes `volume` bytes in blocks of 1 MiB, then close_notify.
void TlsSendBulk(SSL* connection, std::uint64_t volume);
// Sends back whatever arrives until the client closes.
void TlsEcho(SSL* connection);
// Reads and drops whatever arrives until the client closes.
void TlsDrain(SSL* connection);

}  // namespace kestrune::bench
