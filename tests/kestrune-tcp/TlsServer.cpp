// SPDX-License-Identifier: MIT
#include "tests/kestrune-tcp/TlsServer.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/LoopbackListener.h"

namespace kestrune::testing {

namespace {

using namespace std::chrono_literals;

// Makes throwaway certificates by running the openssl tool, then starts `openssl s_server` on a
// loopback port with one end of a socket pair as its standard input and output. TestCertificates
// runs the tool to completion once per step, and later steps read the files that earlier ones
// wrote. TlsServer leaves it running, and its constructor returns only once the kernel lists the
// port as listening. The server is given paths, not contents, so the certificates object must
// still exist while the server starts.
const std::string OpenSsl = KESTRUNE_OPENSSL_PROGRAM;

// Everything the certificates need, so that the system's openssl.cnf does
// not matter: a CA may sign certificates, the server's certificate is for
// 127.0.0.1 and localhost.
constexpr const char* Configuration = R"([req]
distinguished_name = subject
prompt = no

[subject]
CN = Kestrune test

[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[client]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
authorityKeyIdentifier = keyid
)";

// Shared by every step that makes a key. -nodes leaves the private key unencrypted, so no step
// stops to ask for a passphrase.
const std::vector<std::string> NewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Whether something listens on 127.0.0.1 at `port`, from the kernel's table
// of TCP sockets, so that no probe uses up the server's one connection.
bool ListeningAt(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // 0A is the listening state. An established connection on the same local port has another
        // state and must not count.
        if (local == wanted && state == "0A") {
            return true;
        }
    }
    // A table that cannot be opened ends here too, since the first getline fails.
    return false;
}

}  // namespace

TestCertificates::TestCertificates() {
    // mkdtemp writes the chosen name over the X's, so it needs a string of its own to change.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-tls-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    directory_ = pattern;
    const std::string config = (directory_ / "openssl.cnf").string();
    // The unnamed stream is closed at the end of this statement, so the text is on file before the
    // first openssl run reads it.
    std::ofstream(config) << Configuration;

    const auto in = [this](const char* name) {
        return (directory_ / name).string();
    };
    // With -x509, req writes a self-signed certificate instead of a request. The pass for "ca"
    // leaves ca.key and ca.pem, which the signing steps below need.
    for (const char* ca : {"ca", "other-ca"}) {
        Run(Joined({"req", "-x509", "-config", config, "-extensions", "ca", "-subj", std::string("/CN=Kestrune ") + ca,
                    "-days", "2", "-keyout", in((std::string(ca) + ".key").c_str()), "-out",
                    in((std::string(ca) + ".pem").c_str())},
                   NewKey));
    }
    Run(Joined({"req", "-new", "-config", config, "-subj", "/CN=localhost", "-keyout", in("server.key"), "-out",
                in("server.csr")},
               NewKey));
    // The extensions come from the configuration's section, not from the request. Serial 2 here
    // and 3 for the client keep the numbers distinct within one CA.
    Run({"x509", "-req", "-in", in("server.csr"), "-CA", in("ca.pem"), "-CAkey", in("ca.key"), "-set_serial", "2",
         "-days", "2", "-extfile", config, "-extensions", "server", "-out", in("server.pem")});
    Run(Joined({"req", "-new", "-config", config, "-subj", "/CN=Kestrune client", "-keyout", in("client.key"), "-out",
                in("client.csr")},
               NewKey));
    Run({"x509", "-req", "-in", in("client.csr"), "-CA", in("ca.pem"), "-CAkey", in("ca.key"), "-set_serial", "3",
         "-days", "2", "-extfile", config, "-extensions", "client", "-out", in("client.pem")});
    Run({"pkcs12", "-export", "-in", in("client.pem"), "-inkey", in("client.key"), "-passout",
         "pass:" + std::string(ClientPkcs12Password), "-out", in("client.p12")});
}

TestCertificates::~TestCertificates() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void TestCertificates::Run(const std::vector<std::string>& arguments) const {
    const Completed run = RunToEnd(OpenSsl, arguments, 30s);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first; a run killed
    // by a signal counts as failed.
    if (!(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)) {
        throw std::runtime_error("openssl " + arguments.front() + " failed: " + run.errors);
    }
}

TlsServer::TlsServer(const TestCertificates& certificates, ClientCertificate clientCertificate) {
    // The port is picked free and handed over; another program may take it in
    // between, so a server that cannot listen is started again elsewhere.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int pair[2];
        // Close-on-exec keeps the test's end out of the child. A server holding a copy of that end
        // would never see its input end.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            throw std::system_error(errno, std::generic_category(), "socketpair");
        }
        // Both ends have owners from here on, so a failed attempt or an exception closes them. The
        // parent's copy of the server's end goes when the pass ends, leaving the child's copies as
        // the ones that keep the stream open.
        UniqueFd mine(pair[0]);
        const UniqueFd servers(pair[1]);
        port_ = UnusedLoopbackPort();
        // -quiet: the console carries the connection's bytes and nothing else,
        // and letters typed there are not taken as commands. -naccept 1: one
        // connection, then the server exits.
        std::vector<std::string> arguments = {"s_server",
                                              "-accept",
                                              "127.0.0.1:" + std::to_string(port_),
                                              "-cert",
                                              certificates.ServerCertFile(),
                                              "-key",
                                              certificates.ServerKeyFile(),
                                              "-naccept",
                                              "1",
                                              "-quiet"};
        if (clientCertificate == ClientCertificate::Required) {
            // -Verify: a client without a certificate that the CA issued is refused.
            arguments.insert(arguments.end(),
                             {"-Verify", "1", "-verify_return_error", "-CAfile", certificates.CaFile()});
        }
        // One descriptor serves as both input and output, as a stream socket carries both
        // directions. On a retry the assignment also drops the previous attempt's process.
        process_ = std::make_unique<ChildProcess>(OpenSsl, arguments, servers.Get(), servers.Get());
        // Each attempt has its own ten seconds; an early exit of the server cuts it short.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ListeningAt(port_)) {
                console_ = std::move(mine);
                return;
            }
            // The wait doubles as the pause between two looks at the kernel's table.
            if (process_->WaitForExit(20ms)) {
                break;  // it could not listen there
            }
        }
    }
    // Holds the words of the last attempt only, because process_ was replaced on each pass.
    throw std::runtime_error("openssl s_server did not listen: " + Complaints());
}

std::string TlsServer::Complaints() {
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    // Reading consumes the text, so a second call returns only what came since. Any read error
    // ends the loop just as the end of the stream does.
    while (process_ && (count = ::read(process_->Errors(), buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

}  // namespace kestrune::testing
