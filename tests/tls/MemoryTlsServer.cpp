// SPDX-License-Identifier: MIT
#include "tests/tls/MemoryTlsServer.h"

#include <openssl/err.h>

#include <stdexcept>

namespace kestrune::testing {

// Runs OpenSSL's server side of a connection over two memory BIOs, with no socket involved. The
// constructor builds the context once, and Restart() puts a fresh connection on it. Receive()
// feeds the client's bytes into one BIO and lets Drive() work through them; TakeOutgoing() empties
// the other BIO, and Exchange() alternates the two against a client session. When ALPN is
// answered, the context keeps a raw pointer to this object, so the object must stay at its
// address.
MemoryTlsServer::MemoryTlsServer(const TestCredential& identity, const MemoryServerOptions& options)
    : alpnAnswer_(options.alpnAnswer), context_(SSL_CTX_new(TLS_server_method())) {
    SSL_CTX* context = context_.get();
    if (context == nullptr || SSL_CTX_use_certificate(context, identity.certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, identity.key.get()) != 1) {
        throw std::runtime_error("memory TLS server: bad identity");
    }
    if (options.maxVersion != 0) {
        SSL_CTX_set_max_proto_version(context, options.maxVersion);
    }
    if (!options.clientCaFile.empty()) {
        SSL_CTX_load_verify_locations(context, options.clientCaFile.c_str(), nullptr);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    if (!options.groups.empty()) {
        SSL_CTX_set1_groups_list(context, options.groups.c_str());
    }
    if (!alpnAnswer_.empty()) {
        SSL_CTX_set_alpn_select_cb(context, &MemoryTlsServer::AnswerAlpn, this);
    }
    // OpenSSL resumes a session on a server that verifies clients only when a session id context
    // is set. The 4 is the length of "test".
    SSL_CTX_set_session_id_context(context, reinterpret_cast<const unsigned char*>("test"), 4);
    Restart();
}

int MemoryTlsServer::AnswerAlpn(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char*,
                                unsigned int, void* self) {
    // The answer points into the member, not a local copy, so its bytes outlive the callback.
    const std::string& answer = static_cast<MemoryTlsServer*>(self)->alpnAnswer_;
    *out = reinterpret_cast<const unsigned char*>(answer.data());
    *outLength = static_cast<unsigned char>(answer.size());
    return SSL_TLSEXT_ERR_OK;
}

void MemoryTlsServer::Restart() {
    ssl_.reset(SSL_new(context_.get()));
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    // An empty input BIO then says "try again" instead of end of file, so a half-arrived flight
    // leaves the handshake waiting.
    BIO_set_mem_eof_return(in_, -1);
    // The SSL takes ownership of both BIOs; in_ and out_ are only borrowed and change with each
    // Restart().
    SSL_set_bio(ssl_.get(), in_, out_);
    SSL_set_accept_state(ssl_.get());
    received_.clear();
    sawClose_ = false;
}

bool MemoryTlsServer::HandshakeDone() const {
    return SSL_is_init_finished(ssl_.get()) == 1;
}

void MemoryTlsServer::Drive() {
    std::uint8_t buffer[16384];
    for (;;) {
        std::size_t got = 0;
        // SSL_read_ex also advances an unfinished handshake, so this one loop serves both the
        // handshake and application data.
        const int result = SSL_read_ex(ssl_.get(), buffer, sizeof buffer, &got);
        if (result == 1) {
            received_.insert(received_.end(), buffer, buffer + got);
            continue;
        }
        if (SSL_get_error(ssl_.get(), result) == SSL_ERROR_ZERO_RETURN) {
            sawClose_ = true;
        }
        // Waiting for more bytes and a failed handshake both end here. The queue is emptied after
        // SSL_get_error has used it, as leftover errors would distort the next call's result.
        ERR_clear_error();
        return;
    }
}

void MemoryTlsServer::Exchange(tls::TlsSession& client) {
    // The bound of 64 rounds stops two sides that would keep answering each other.
    for (int round = 0; round < 64; ++round) {
        bool moved = false;
        const std::span<const std::uint8_t> toServer = client.Outgoing();
        if (!toServer.empty()) {
            Receive(toServer);
            client.Sent(toServer.size());
            moved = true;
        }
        const std::vector<std::uint8_t> toClient = TakeOutgoing();
        if (!toClient.empty()) {
            client.Received(toClient);
            moved = true;
        }
        if (!moved) {
            return;
        }
    }
}

void MemoryTlsServer::Receive(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) {
        BIO_write(in_, bytes.data(), static_cast<int>(bytes.size()));
    }
    Drive();
}

std::vector<std::uint8_t> MemoryTlsServer::TakeOutgoing() {
    std::vector<std::uint8_t> bytes(BIO_ctrl_pending(out_));
    if (!bytes.empty()) {
        BIO_read(out_, bytes.data(), static_cast<int>(bytes.size()));
    }
    return bytes;
}

void MemoryTlsServer::Write(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written);
}

void MemoryTlsServer::Close() {
    // One call queues close_notify in out_ and does not wait for the client's own.
    SSL_shutdown(ssl_.get());
}

}  // namespace kestrune::testing
