// SPDX-License-Identifier: MIT
#pragma once
// The command line of the console client:
//   kestrune-tcp [OPTION]... HOST PORT
//   kestrune-tcp -U [OPTION]... PATH
//   kestrune-tcp --help | --version
// Parsing has no side effect: printing and exiting are left to the caller.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune {

struct ClientOptions {
    std::string host;
    std::uint16_t port = 0;
    // Failed attempts are repeated on the timer instead of ending the program.
    bool retry = false;
    // A lost connection is followed by a new one at once (implies retry).
    bool autoReconnect = false;
    // The retry period of failed attempts; the client's own default when absent.
    std::optional<std::int32_t> intervalMs;
    // Connection events are reported on standard error, not only errors.
    bool verbose = false;
    // -v twice: each decision of the client too, as its trace tells it.
    bool trace = false;
    // The end of standard input shuts down the sending side of the connection.
    bool shutdownAtEndOfInput = false;
    // The program ends this long after the end of standard input.
    std::optional<std::int32_t> quitAfterInputSeconds;
    // A connection not established this long after the start ends the program;
    // each attempt is given as long, unless connectTimeoutMs says otherwise.
    std::optional<std::int32_t> connectTimeoutSeconds;
    // Which addresses of the host are tried: both families race by default.
    // Unix: host is a Unix domain socket's path, and there is no port.
    enum class Family { Any, IPv4, IPv6, Unix };
    Family family = Family::Any;
    // The local address and port that the connection is sent from (nc's -s
    // and -p); empty and absent for the system's choice.
    std::string sourceAddress;
    std::optional<std::int32_t> sourcePort;
    // The deadline of each attempt, look-up included.
    std::optional<std::int32_t> connectTimeoutMs;
    // An established connection that receives nothing this long is lost.
    std::optional<std::int32_t> receiveTimeoutMs;
    // The pacing of new attempts: after a lost connection, the cap of the
    // doubling retry period, its jitter in percent, and the failures in a row
    // after which the program gives up.
    std::optional<std::int32_t> reconnectDelayMs;
    std::optional<std::int32_t> maxIntervalMs;
    std::optional<std::int32_t> jitterPercent;
    std::optional<std::int32_t> maxAttempts;
    // TCP keepalive: idle seconds before the first probe, seconds between
    // probes, unanswered probes before the connection is dead.
    struct KeepAlive {
        std::int32_t idleSeconds = 0;
        std::int32_t intervalSeconds = 0;
        std::int32_t count = 0;
    };
    std::optional<KeepAlive> keepAlive;
    // TLS over the connection. Every --tls-* option turns it on.
    struct Tls {
        bool enabled = false;
        // Trust anchors (PEM) in place of the system's trust store.
        std::string caFile;
        // Sent as SNI and matched against the certificate; empty means HOST.
        std::string serverName;
        // The client certificate and its key (PEM), or a PKCS#12 file; the
        // key may sit in the certificate's file.
        std::string certFile;
        std::string keyFile;
        // The peer's chain and name go unchecked.
        bool insecure = false;
        // Once our close_notify has ended the sending side (-N), a server that
        // then closes without its own close_notify ends the stream in order.
        bool allowTruncation = false;
        // Protocols offered by ALPN ("h2,http/1.1"), the server keys trusted
        // ("sha256//…", several joined by ';'), the environment variable
        // that holds the key's or PKCS#12 file's password, the key-exchange
        // groups offered (OpenSSL's list), and TLS 1.3 alone.
        std::string alpn;
        std::string pinnedKeys;
        std::string keyPasswordVariable;
        std::string groups;
        bool tls13Only = false;

        bool operator==(const Tls&) const = default;
    };
    Tls tls;
    // A proxy in nc's words: -x HOST[:PORT], -X 5|connect, -P USER (the
    // password comes from the environment or the terminal, never from here).
    struct Proxy {
        std::string host;  // empty: no proxy
        std::uint16_t port = 0;
        bool httpConnect = false;
        std::string user;

        bool operator==(const Proxy&) const = default;
    };
    Proxy proxy;
    // The client's counts are reported on standard error as the program ends.
    bool statistics = false;
};

struct CommandLine {
    enum class Outcome { Run, ShowHelp, ShowVersion, Invalid };
    Outcome outcome = Outcome::Invalid;
    ClientOptions options;
    std::string error;  // what was wrong, for Invalid
};

// `arguments` excludes the program name.
CommandLine ParseCommandLine(std::span<const char* const> arguments);

// The full help (--help), and the two lines shown after a bad command line.
std::string HelpText(const std::string& programName);
std::string UsageHint(const std::string& programName);
// What --version prints: name, version, copyright, licence.
std::string VersionText();

}  // namespace kestrune
