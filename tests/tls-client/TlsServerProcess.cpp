// SPDX-License-Identifier: MIT
#include "tests/tls-client/TlsServerProcess.h"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/LoopbackListener.h"

namespace kestrune::testing {

namespace {

// Runs real TLS servers as child processes on loopback for the tests to connect to. The
// constructor builds a command line for OpenSSL's s_server, while Redis and Mosquitto fill an
// empty object for those programs. Each path sets port_ first and ends in Start, which launches
// the program and returns once that port accepts connections. Type and Kill then work on the
// process that Start stored, so they need a started server.
constexpr const char* kOpenSsl = "/usr/bin/openssl";
constexpr const char* kRedis = "/usr/bin/redis-server";
constexpr const char* kMosquitto = "/usr/sbin/mosquitto";

// Makes a full TCP connection and closes it at once, without a handshake, so the server sees one
// short extra connection when the probe succeeds.
bool Accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

// True only if the program exists at this fixed path and this user may execute it; PATH is not
// searched.
bool RedisAvailable() {
    return ::access(kRedis, X_OK) == 0;
}

bool MosquittoAvailable() {
    return ::access(kMosquitto, X_OK) == 0;
}

TlsServerProcess::TlsServerProcess(const TestCredential& identity, const ServerOptions& options, std::uint16_t port) {
    // A caller can pass a port to get a server at a known address; 0 picks an unused one.
    port_ = port != 0 ? port : UnusedLoopbackPort();
    // -quiet has to stay last, because Console mode removes it with pop_back, and nothing may be
    // appended before that switch.
    std::vector<std::string> arguments{
        "s_server",       "-accept", "127.0.0.1:" + std::to_string(port_), "-cert", identity.certificateFile, "-key",
        identity.keyFile, "-quiet"};
    switch (options.mode) {
    case ServerMode::ReverseLines:
        arguments.push_back("-rev");
        break;
    case ServerMode::Files:
        arguments.push_back("-WWW");
        break;
    case ServerMode::Console:
        // Without -quiet the server reads its commands ("q") from its input.
        arguments.pop_back();
        break;
    }
    if (!options.clientCaFile.empty()) {
        // The capital -Verify makes a client certificate mandatory; the lower-case option would
        // merely ask for one.
        arguments.insert(arguments.end(), {"-Verify", "1", "-CAfile", options.clientCaFile});
    }
    arguments.insert(arguments.end(), options.more.begin(), options.more.end());
    if (options.mode == ServerMode::Files) {
        // s_server serves paths relative to its working folder.
        std::string command = "cd '" + options.folder + "' && exec " + kOpenSsl;
        for (const std::string& argument : arguments) {
            command += " '" + argument + "'";
        }
        Start("/bin/sh", {"-c", command});
        return;
    }
    Start(kOpenSsl, arguments);
}

std::unique_ptr<TlsServerProcess> TlsServerProcess::Redis(const TestCredential& identity, const std::string& caFile,
                                                          bool requireClientCertificate) {
    std::unique_ptr<TlsServerProcess> server(new TlsServerProcess);
    server->port_ = UnusedLoopbackPort();
    // Port 0 turns off the plain-text listener, which leaves TLS as the only way in. Without
    // daemonizing, the server remains the child process that Start watches.
    server->Start(kRedis, {"--port",
                           "0",
                           "--tls-port",
                           std::to_string(server->port_),
                           "--bind",
                           "127.0.0.1",
                           "--tls-cert-file",
                           identity.certificateFile,
                           "--tls-key-file",
                           identity.keyFile,
                           "--tls-ca-cert-file",
                           caFile,
                           "--tls-auth-clients",
                           requireClientCertificate ? "yes" : "no",
                           "--save",
                           "",
                           "--appendonly",
                           "no",
                           "--daemonize",
                           "no",
                           "--loglevel",
                           "warning"});
    return server;
}

std::unique_ptr<TlsServerProcess> TlsServerProcess::Mosquitto(const TestCredential& identity, const std::string& caFile,
                                                              const std::string& folder) {
    std::unique_ptr<TlsServerProcess> server(new TlsServerProcess);
    server->port_ = UnusedLoopbackPort();
    const std::string configuration = folder + "/mosquitto.conf";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before Mosquitto reads it.
    std::ofstream(configuration) << "per_listener_settings false\n"
                                 << "allow_anonymous true\n"
                                 << "persistence false\n"
                                 << "log_dest stderr\n"
                                 // Started as root, it would give up root for a user
                                 // that cannot read the test's files.
                                 << "user " << ::getpwuid(::getuid())->pw_name << "\n"
                                 << "listener " << server->port_ << " 127.0.0.1\n"
                                 << "cafile " << caFile << "\n"
                                 << "certfile " << identity.certificateFile << "\n"
                                 << "keyfile " << identity.keyFile << "\n"
                                 << "require_certificate true\n";
    server->Start(kMosquitto, {"-c", configuration});
    return server;
}

// Polls the port every 20 ms for up to ten seconds. On failure it throws, so a caller never
// receives a server that is not listening.
void TlsServerProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
    process_ = std::make_unique<ChildProcess>(program, arguments);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(port_)) {
        // A zero wait only asks whether the process has ended. A program that quits early, say
        // over a rejected option, is reported at once instead of after the full ten seconds.
        if (process_->WaitForExit(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error(program + " did not start listening on port " + std::to_string(port_));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Commands need their own newline, as in "k\n". A write may take only part of the text: if 1 of
// those 2 bytes goes through, the next write starts at offset 1. Returning means the bytes were
// handed over, not that the server has acted on them.
void TlsServerProcess::Type(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(process_->Input().Get(), text.data() + done, text.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        }
    }
}

// SIGKILL cannot be caught, so the server has no chance to send a TLS close alert. The wait, at
// most five seconds, lets the process end before the test goes on.
void TlsServerProcess::Kill() {
    process_->Signal(SIGKILL);
    process_->WaitForExit(std::chrono::seconds(5));
}

}  // namespace kestrune::testing
