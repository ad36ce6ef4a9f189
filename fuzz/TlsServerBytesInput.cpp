// SPDX-License-Identifier: MIT
// A TLS client session fed arbitrary bytes as the server's side of the
// connection, in chunks of sizes the input chooses, with the stream ending
// where the input ends. Whatever the bytes, the session must fail with a
// reason or go on, never read more than asked, and never leave a failure.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInputs.h"
#include "platform/tls/TlsContext.h"
#include "platform/tls/TlsSession.h"

namespace kestrune::fuzz {

namespace {

void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "TLS server bytes: %s\n", what);
        std::abort();
    }
}

tls::TlsContext& Context(bool verifying) {
    static tls::TlsContext verifyingContext{tls::TlsSettings{}};
    static tls::TlsContext trustingContext{[] {
        tls::TlsSettings settings;
        settings.verifyPeer = false;
        return settings;
    }()};
    return verifying ? verifyingContext : trustingContext;
}

void ReadWhatWaits(tls::TlsSession& session) {
    std::uint8_t plain[512];
    for (int reads = 0; reads < 1000; ++reads) {
        const std::size_t count = session.Read(plain);
        Require(count <= sizeof plain, "read more than asked");
        if (count == 0) {
            return;
        }
    }
}

}  // namespace

void RunTlsServerBytesInput(Input input) {
    if (input.empty()) {
        return;
    }
    const std::uint8_t control = input[0];
    input = input.subspan(1);
    tls::TlsSession session(Context((control & 1) != 0), (control & 2) != 0 ? "localhost" : "127.0.0.1");
    // Chunk sizes cycle through the control byte's upper bits, 1 to 64 bytes,
    // or all at once.
    const std::size_t chunk = (control >> 2) == 0 ? input.size() : (control >> 2);
    while (!input.empty()) {
        const std::size_t size = std::min(chunk, input.size());
        session.Received(input.first(size));
        input = input.subspan(size);
        session.Sent(session.Outgoing().size());
        const bool failedBefore = session.State() == tls::TlsState::Failed;
        ReadWhatWaits(session);
        if (session.State() == tls::TlsState::Established) {
            const std::uint8_t reply[] = {'o', 'k'};
            Require(session.Write(reply), "an established session refused a write");
        }
        Require(!failedBefore || session.State() == tls::TlsState::Failed, "a failure did not last");
    }
    session.ReceivedEnd();
    ReadWhatWaits(session);
    Require(session.State() != tls::TlsState::Handshaking, "the handshake outlived the end of the stream");
    Require((session.State() == tls::TlsState::Failed) == !session.FailureReason().empty(),
            "a failure without a reason, or a reason without a failure");
    session.Close();
}

}  // namespace kestrune::fuzz
