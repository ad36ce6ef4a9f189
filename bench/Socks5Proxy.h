// SPDX-License-Identifier: MIT
#pragma once
// A SOCKS5 proxy on 127.0.0.1 for the round trips through one: Debian's
// microsocks, started on a free port for the run and ended with it.

#include <sys/types.h>

#include <cstdint>

namespace kestrune::bench {

class Socks5Proxy {
public:
    // Starts the proxy; Port() is 0 when it is not installed or does not start.
    Socks5Proxy();
    ~Socks5Proxy();
    Socks5Proxy(const Socks5Proxy&) = delete;
    Socks5Proxy& operator=(const Socks5Proxy&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace kestrune::bench
