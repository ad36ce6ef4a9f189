// SPDX-License-Identifier: MIT
#pragma once
// A TLS server for the console client's tests: `openssl s_server` on
// 127.0.0.1, with certificates that the test makes with the `openssl` tool in
// a temporary directory of its own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/UniqueFd.h"
#include "tests/kestrune-tcp/ChildProcess.h"

namespace kestrune::testing {

// A CA, a server certificate that it issued for 127.0.0.1 and localhost, a
// client certificate that it issued, and a second CA that issued nothing the
// server has. Removed with the object.
class TestCertificates {
public:
    // Throws std::runtime_error, with openssl's complaint, when a step fails.
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string CaFile() const { return (directory_ / "ca.pem").string(); }
    std::string OtherCaFile() const { return (directory_ / "other-ca.pem").string(); }
    std::string ServerCertFile() const { return (directory_ / "server.pem").string(); }
    std::string ServerKeyFile() const { return (directory_ / "server.key").string(); }
    std::string ClientCertFile() const { return (directory_ / "client.pem").string(); }
    std::string ClientKeyFile() const { return (directory_ / "client.key").string(); }
    // The client certificate and its key in one PKCS#12 file, and its password.
    std::string ClientPkcs12File() const { return (directory_ / "client.p12").string(); }
    static constexpr const char* ClientPkcs12Password = "kestrune p12";
    std::string Directory() const { return directory_.string(); }

private:
    void Run(const std::vector<std::string>& arguments) const;

    std::filesystem::path directory_;
};

// `openssl s_server` serving one connection. Its standard input and output are
// one end of a socket pair whose other end the test holds: what the test
// writes there goes to the client in TLS records, and what the client sends
// comes out there in plain text. The end of what the test writes makes the
// server close the connection with a close_notify. Killed with the object.
class TlsServer {
public:
    enum class ClientCertificate { NotAsked, Required };
    // Throws std::runtime_error when the server does not come to listen.
    explicit TlsServer(const TestCertificates& certificates,
                       ClientCertificate clientCertificate = ClientCertificate::NotAsked);

    std::uint16_t Port() const { return port_; }
    // The test's end of the server's standard streams; taken once.
    UniqueFd TakeConsole() { return std::move(console_); }
    // What the server said on standard error so far, for a failure message.
    std::string Complaints();

private:
    std::uint16_t port_ = 0;
    UniqueFd console_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace kestrune::testing
