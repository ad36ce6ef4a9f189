// SPDX-License-Identifier: MIT
#pragma once
// Real TLS servers on 127.0.0.1, started by a test: OpenSSL's own test server
// (`openssl s_server`), Redis on a TLS port and the mosquitto MQTT broker. Each runs as a child process
// on a free port and is killed when the test ends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/kestrune-tcp/ChildProcess.h"
#include "tests/tls/TestPki.h"

namespace kestrune::testing {

// How `openssl s_server` answers a connection.
enum class ServerMode {
    // Sends back every line reversed (-rev).
    ReverseLines,
    // Answers "GET /name" with the file of that name from its folder (-WWW).
    Files,
    // Prints what the client sends; a line "q" on its input ends the
    // connection with close_notify and waits for the next.
    Console,
};

struct ServerOptions {
    ServerMode mode = ServerMode::ReverseLines;
    // Asks for a client certificate issued by this CA file and refuses a
    // client without one; empty asks for none.
    std::string clientCaFile;
    // Where Files mode serves from.
    std::string folder;
    // More of s_server's options, such as {"-alpn", "mqtt"}.
    std::vector<std::string> more;
};

class TlsServerProcess {
public:
    // Starts the server with `identity`'s certificate and returns once it
    // accepts connections; throws std::runtime_error when it does not.
    TlsServerProcess(const TestCredential& identity, const ServerOptions& options, std::uint16_t port = 0);
    // Redis on a TLS port only, trusting `caFile` for client certificates
    // when `requireClientCertificate`.
    static std::unique_ptr<TlsServerProcess> Redis(const TestCredential& identity, const std::string& caFile,
                                                   bool requireClientCertificate);
    // mosquitto on a TLS listener that requires a client certificate issued
    // by `caFile`, with its configuration written into `folder`.
    static std::unique_ptr<TlsServerProcess> Mosquitto(const TestCredential& identity, const std::string& caFile,
                                                       const std::string& folder);

    std::uint16_t Port() const { return port_; }
    // Writes to the server's standard input (Console mode).
    void Type(const std::string& text);
    // Kills the server at once: its connections end without close_notify.
    void Kill();

private:
    TlsServerProcess() = default;
    void Start(const std::string& program, const std::vector<std::string>& arguments);

    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Whether Redis and mosquitto are installed (the tests on them are skipped
// otherwise).
bool RedisAvailable();
bool MosquittoAvailable();

}  // namespace kestrune::testing
