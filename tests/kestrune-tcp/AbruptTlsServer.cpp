// SPDX-License-Identifier: MIT
#include "tests/kestrune-tcp/AbruptTlsServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <memory>

namespace kestrune::testing {

namespace {

using namespace std::chrono_literals;

// Serves a single TLS connection on a std::async thread: the constructor starts Serve, which
// accepts, shakes hands, reads up to a newline and writes the answer. Its Outcome reaches the test
// through the future that Finish reads. A step that fails puts its reason in Outcome::failure and
// returns early.
struct FreeContext {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct FreeSsl {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Takes the oldest entry of the calling thread's OpenSSL error queue, so it has to run on the
// thread where the call failed.
std::string OpenSslError(const char* what) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::string(what) + ": " + text;
}

}  // namespace

// The certificates are captured by reference and must outlive Serve. listener_ is declared before
// outcome_, so it exists before the thread starts; on destruction the future goes first and blocks
// until Serve has returned.
AbruptTlsServer::AbruptTlsServer(const TestCertificates& certificates, std::string answer, Close when)
    : outcome_(std::async(std::launch::async, [this, &certificates, answer = std::move(answer), when] {
          return Serve(certificates, answer, when);
      })) {}

AbruptTlsServer::Outcome AbruptTlsServer::Serve(const TestCertificates& certificates, const std::string& answer,
                                                Close when) {
    Outcome outcome;
    const UniqueFd connection = listener_.Accept(10s);
    if (!connection.Valid()) {
        outcome.failure = "no connection came";
        return outcome;
    }
    // A client that stops answering fails the read instead of holding the test.
    const timeval patience{5, 0};
    ::setsockopt(connection.Get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(connection.Get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);

    const std::unique_ptr<SSL_CTX, FreeContext> context(SSL_CTX_new(TLS_server_method()));
    if (!context || SSL_CTX_use_certificate_chain_file(context.get(), certificates.ServerCertFile().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), certificates.ServerKeyFile().c_str(), SSL_FILETYPE_PEM) != 1) {
        outcome.failure = OpenSslError("server identity");
        return outcome;
    }
    const std::unique_ptr<SSL, FreeSsl> ssl(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), connection.Get());
    if (SSL_accept(ssl.get()) != 1) {
        outcome.failure = OpenSslError("handshake");
        return outcome;
    }
    char buffer[4096];
    std::size_t count = 0;
    // The newline may come in a later record, so the whole text is searched again after each read.
    while (outcome.received.find('\n') == std::string::npos) {
        if (SSL_read_ex(ssl.get(), buffer, sizeof buffer, &count) != 1) {
            outcome.failure = OpenSslError("reading the request");
            return outcome;
        }
        outcome.received.append(buffer, count);
    }
    if (SSL_write_ex(ssl.get(), answer.data(), answer.size(), &count) != 1) {
        outcome.failure = OpenSslError("answering");
        return outcome;
    }
    if (when == Close::AfterClientsCloseNotify) {
        int result = 0;
        while ((result = SSL_read_ex(ssl.get(), buffer, sizeof buffer, &count)) == 1) {
            outcome.received.append(buffer, count);
        }
        // SSL_read_ex returns 0 for a timeout, a bare end of stream and a close_notify alike;
        // SSL_ERROR_ZERO_RETURN singles out the last.
        outcome.sawCloseNotify = SSL_get_error(ssl.get(), result) == SSL_ERROR_ZERO_RETURN;
    }
    // The socket closes with the objects, and no SSL_shutdown sends close_notify.
    return outcome;
}

}  // namespace kestrune::testing
