// SPDX-License-Identifier: MIT
#pragma once
// The server's side of a TLS connection in memory, made directly on OpenSSL,
// for testing a client session byte for byte without sockets.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/tls/OpenSslHandles.h"
#include "platform/tls/TlsSession.h"
#include "tests/tls/TestPki.h"

namespace kestrune::testing {

struct MemoryServerOptions {
    // Asks for a client certificate issued by this CA file, and refuses a
    // client without one; empty asks for none.
    std::string clientCaFile;
    // The highest protocol version offered (0: the library's highest).
    int maxVersion = 0;
    // The protocol answered by ALPN to any client that offers some, offered
    // or not; empty answers none.
    std::string alpnAnswer;
    // The key-exchange groups the server accepts, in OpenSSL's list form;
    // empty for OpenSSL's default.
    std::string groups;
};

class MemoryTlsServer {
public:
    MemoryTlsServer(const TestCredential& identity, const MemoryServerOptions& options = {});

    // Moves bytes both ways until neither side has anything more to say.
    void Exchange(tls::TlsSession& client);
    // Takes bytes from the client and answers what they ask for.
    void Receive(std::span<const std::uint8_t> bytes);
    // Sends application bytes, or close_notify, to the client.
    void Write(std::span<const std::uint8_t> bytes);
    void Close();
    // The encrypted bytes the server has made and not yet handed over.
    std::vector<std::uint8_t> TakeOutgoing();
    // What the server has read of the client's application bytes.
    const std::vector<std::uint8_t>& Received() const { return received_; }
    bool HandshakeDone() const;
    bool SawCloseNotify() const { return sawClose_; }
    // A new connection on the same context (its session cache stays).
    void Restart();

private:
    void Drive();

    static int AnswerAlpn(SSL* ssl, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                          unsigned int inLength, void* self);

    std::string alpnAnswer_;
    tls::UniqueSslContext context_;
    tls::UniqueSsl ssl_;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
    std::vector<std::uint8_t> received_;
    bool sawClose_ = false;
};

}  // namespace kestrune::testing
