// SPDX-License-Identifier: MIT
#pragma once
// A server thread on 127.0.0.1: it accepts connections and hands each to
// `serve`, which owns the connection (a blocking socket) from then on. One at
// a time, `serve` runs on the server thread; concurrently, on a thread of its
// own per connection.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/UniqueFd.h"

namespace kestrune::bench {

// 127.0.0.1 at `port` (host byte order).
sockaddr_in LoopbackAddress(std::uint16_t port);

enum class Serving { OneAtATime, Concurrently };
// Listens on 127.0.0.1, on ::1, or on a Unix domain socket of the abstract
// namespace (UnixName()).
enum class LoopbackFamily { IPv4, IPv6, Unix };

class LoopbackServer {
public:
    explicit LoopbackServer(std::function<void(UniqueFd connection)> serve, Serving serving = Serving::OneAtATime,
                            LoopbackFamily family = LoopbackFamily::IPv4);
    // Stops accepting and joins the thread; a `serve` still running must end
    // by itself (its peer closing).
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // "@name" for LoopbackFamily::Unix, as a client's Host names it.
    const std::string& UnixName() const { return unixName_; }

private:
    void AcceptLoop();

    std::function<void(UniqueFd)> serve_;
    UniqueFd listener_;
    UniqueFd stop_;  // an eventfd that ends the accept loop
    std::uint16_t port_ = 0;
    std::string unixName_;
    Serving serving_;
    std::vector<std::thread> servers_;
    std::thread thread_;
};

// A blocking socket connected to 127.0.0.1:port.
UniqueFd ConnectLoopback(std::uint16_t port);

}  // namespace kestrune::bench
