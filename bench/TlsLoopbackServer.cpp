// SPDX-License-Identifier: MIT
#include "bench/TlsLoopbackServer.h"

#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/CpuPinning.h"

namespace kestrune::bench {

namespace {

// The key is loaded after the certificate, so OpenSSL can reject a pair that does not match. The
// minimum of TLS 1.3 matters for the suite as well, since `SSL_CTX_set_ciphersuites` governs TLS
// 1.3 only.
tls::UniqueSslContext MakeServerContext(const testing::TestCredential& identity) {
    tls::UniqueSslContext context(SSL_CTX_new(TLS_server_method()));
    SSL_CTX* handle = context.get();
    if (handle == nullptr || SSL_CTX_use_certificate(handle, identity.certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(handle, identity.key.get()) != 1 ||
        SSL_CTX_set_min_proto_version(handle, TLS1_3_VERSION) != 1 ||
        SSL_CTX_set_ciphersuites(handle, TlsBenchSuite) != 1 || SSL_CTX_set_num_tickets(handle, 0) != 1) {
        throw std::runtime_error("TLS bench server: cannot set up its context");
    }
    // With no tickets and no cache, the server keeps nothing that a client could resume from.
    SSL_CTX_set_session_cache_mode(handle, SSL_SESS_CACHE_OFF);
    return context;
}

}  // namespace

// The callback holds `this`, so the object must stay at its address while `server_` runs.
TlsLoopbackServer::TlsLoopbackServer(const testing::TestCredential& identity, std::function<void(SSL*)> serve,
                                     Serving serving, std::optional<std::size_t> cpu)
    : context_(MakeServerContext(identity)),
      serve_(std::move(serve)),
      cpu_(cpu),
      server_([this](UniqueFd connection) { Serve(std::move(connection)); }, serving) {}

void TlsLoopbackServer::Serve(UniqueFd connection) const {
    // Pinned before SSL_accept, so the handshake runs on the chosen CPU too. The 0 is a filler
    // that goes with a false second argument.
    const PinnedToCpu pinned(cpu_.value_or(0), cpu_.has_value());
    const tls::UniqueSsl ssl(SSL_new(context_.get()));
    if (!ssl || SSL_set_fd(ssl.get(), connection.Get()) != 1 || SSL_accept(ssl.get()) != 1) {
        // OpenSSL's error queue belongs to the thread; an entry left here could be taken for an
        // error of the next connection it serves.
        ERR_clear_error();
        return;
    }
    serve_(ssl.get());
    ERR_clear_error();
}

std::function<void(int fd)> TlsHandshakeOnly(const testing::TestCredential& identity) {
    // std::function needs a copyable callable and the context has a single owner, so the copies
    // share it and the last one frees it.
    std::shared_ptr<const tls::UniqueSslContext> context =
        std::make_shared<const tls::UniqueSslContext>(MakeServerContext(identity));
    return [context](int fd) {
        // The socket BIO of SSL_set_fd leaves the descriptor open when the
        // connection is freed.
        const tls::UniqueSsl ssl(SSL_new(context->get()));
        if (ssl && SSL_set_fd(ssl.get(), fd) == 1) {
            // The outcome is not reported: the descriptor stays with the caller either way.
            SSL_accept(ssl.get());
        }
        ERR_clear_error();
    };
}

void TlsSendBulk(SSL* connection, std::uint64_t volume) {
    // The records go out through a buffer of 256 KiB, a send for many
    // records instead of one each: the sender's calls would otherwise cost
    // about what the fastest receiver's work does, and the figures would tell
    // the sender's pace rather than the client's.
    BIO* socket = SSL_get_wbio(connection);
    BIO* buffered = BIO_new(BIO_f_buffer());
    if (buffered == nullptr || BIO_set_write_buffer_size(buffered, 256 * 1024) != 1) {
        BIO_free(buffered);
        return;
    }
    // `SSL_get_wbio` lends the BIO without a reference. `SSL_set0_wbio` releases the connection's
    // old one and takes over the new chain, which ends in that same socket BIO, so the chain needs
    // a reference of its own.
    BIO_up_ref(socket);
    SSL_set0_wbio(connection, BIO_push(buffered, socket));
    const std::vector<char> block(1024 * 1024, 'x');
    while (volume > 0) {
        // The last block may be shorter: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
        const int size = static_cast<int>(std::min<std::uint64_t>(volume, block.size()));
        if (SSL_write(connection, block.data(), size) != size) {
            return;
        }
        volume -= static_cast<std::uint64_t>(size);
    }
    SSL_shutdown(connection);
    // The last records and the close_notify may still sit in the buffer, so the flush has to
    // follow the shutdown.
    BIO_flush(SSL_get_wbio(connection));
}

void TlsEcho(SSL* connection) {
    // 16384 bytes is the most plaintext that a TLS record carries, so one read can take a full
    // record.
    std::array<char, 16384> buffer{};
    for (;;) {
        const int received = SSL_read(connection, buffer.data(), static_cast<int>(buffer.size()));
        if (received <= 0 || SSL_write(connection, buffer.data(), received) != received) {
            return;
        }
    }
}

void TlsDrain(SSL* connection) {
    std::array<char, 4096> buffer{};
    while (SSL_read(connection, buffer.data(), static_cast<int>(buffer.size())) > 0) {
    }
}

}  // namespace kestrune::bench
