// SPDX-License-Identifier: MIT
#pragma once
// The monitor's command line: [TLS OPTION]... [HOST [PORT]].

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrune {

// TLS as the command line asks for it. Each --tls-* option turns TLS on.
struct TlsOverride {
    // False with --tls-insecure: the server's chain and name go unchecked.
    bool verifyPeer = true;
    std::string caFile;      // --tls-ca: trust anchors in place of the system's
    std::string serverName;  // --tls-name: checked in place of the host
    std::string pinnedKeys;  // --tls-pin: the server keys trusted (sha256//…)
    std::string alpn;        // --tls-alpn: the protocols offered

    bool operator==(const TlsOverride&) const = default;
};

// The server named on the command line; what is not given stays as stored.
struct ServerOverride {
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::optional<TlsOverride> tls;
};

struct ShowUsage {};
struct BadArguments {
    std::string message;
};

// The server to watch, a request for help (-h, --help), or what is wrong.
std::variant<ServerOverride, ShowUsage, BadArguments> ParseServerArguments(const std::vector<std::string>& arguments);

inline constexpr const char* MonitorUsage =
    "Usage: kestrunemonitor [--tls] [--tls-ca FILE] [--tls-name NAME] [--tls-insecure]\n"
    "                       [--tls-pin PINS] [--tls-alpn LIST] [HOST [PORT]]\n"
    "Watches one TCP server: connects to HOST at PORT (by default those stored in the\n"
    "window's form, 127.0.0.1 and 6379), reconnects when the connection is lost, and\n"
    "shows its state, the last error and the counts of connections and bytes.\n"
    "\n"
    "  --tls            use TLS, checking the server's certificate chain against the\n"
    "                   system's trust store and its name against HOST\n"
    "  --tls-ca FILE    trust the CA certificates in FILE (PEM) instead\n"
    "  --tls-name NAME  check NAME in the certificate instead of HOST (sent as SNI)\n"
    "  --tls-insecure   check neither the chain nor the name: anyone in the middle\n"
    "                   can read and change the traffic\n"
    "  --tls-pin PINS   trust only the server keys in PINS (sha256//BASE64, several\n"
    "                   separated by ';'), besides the chain unless --tls-insecure\n"
    "  --tls-alpn LIST  offer the protocols in LIST by ALPN (\"mqtt\", \"h2,http/1.1\")\n"
    "Each --tls-* option turns TLS on; a failed check shows its reason as the last\n"
    "error.\n";

}  // namespace kestrune
