// SPDX-License-Identifier: MIT
#pragma once
// Real proxies from Debian on 127.0.0.1, started by a test on a free port
// with a configuration of its own: dante's SOCKS5 server, microsocks, and
// tinyproxy for HTTP CONNECT. Each runs as a child process, killed when the
// test ends; its files live in the folder the test gives it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/kestrune-tcp/ChildProcess.h"

namespace kestrune::testing {

enum class ProxyServer { Dante, Microsocks, Tinyproxy };

// How a test names a proxy server, and whether it is installed.
const char* ProxyServerName(ProxyServer server);
bool ProxyServerAvailable(ProxyServer server);

class ProxyProcess {
public:
    // Starts `server` in `folder`; with `user`, it asks for that user and
    // `password` (dante never does: its users are the system's). tinyproxy
    // lets CONNECT reach `connectPorts` alone. Returns once it accepts
    // connections; throws std::runtime_error when it does not.
    ProxyProcess(ProxyServer server, const std::string& folder, const std::string& user, const std::string& password,
                 const std::vector<std::uint16_t>& connectPorts);
    std::uint16_t Port() const { return port_; }

private:
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Whether something accepts connections on 127.0.0.1 at `port`.
bool AcceptsOnLoopback(std::uint16_t port);

}  // namespace kestrune::testing
