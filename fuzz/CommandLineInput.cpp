// SPDX-License-Identifier: MIT
// The console client's command line: the input split at NUL bytes gives the
// arguments. A line is run, answered with help, or refused with a reason; what
// runs has a host, a port (or a Unix socket's path), a positive interval and
// TLS settings that agree.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzInputs.h"
#include "programs/kestrune-tcp/CommandLine.h"

namespace kestrune::fuzz {

void RunCommandLineInput(Input input) {
    std::vector<std::string> arguments(1);
    for (const std::uint8_t byte : input) {
        if (byte == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(byte));
        }
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }

    const CommandLine line = ParseCommandLine(argv);
    switch (line.outcome) {
    case CommandLine::Outcome::Run:
        // A Unix socket's path needs no port.
        if (line.options.host.empty() ||
            (line.options.port == 0 && line.options.family != ClientOptions::Family::Unix) ||
            (line.options.intervalMs && *line.options.intervalMs <= 0)) {
            std::abort();
        }
        // TLS settings come with TLS on, a key with its certificate, and trust
        // anchors only where the peer is checked.
        if (const ClientOptions::Tls& tls = line.options.tls; (!tls.enabled && tls != ClientOptions::Tls{}) ||
                                                              (!tls.keyFile.empty() && tls.certFile.empty()) ||
                                                              (tls.insecure && !tls.caFile.empty())) {
            std::abort();
        }
        break;
    case CommandLine::Outcome::Invalid:
        if (line.error.empty()) {
            std::abort();
        }
        break;
    default:
        break;
    }
    (void)HelpText(arguments.front());
    (void)UsageHint(arguments.front());
}

}  // namespace kestrune::fuzz
