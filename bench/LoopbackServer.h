#pragma once
// A server thread on 127.0.0.1: it accepts connections one after another and
// hands each to `serve`, which runs on the server thread and owns the
// connection (a blocking socket) from then on.

#include <cstdint>
#include <functional>
#include <thread>

#include "platform/messages/UniqueFd.h"

namespace kestrune::bench {

class LoopbackServer {
public:
    explicit LoopbackServer(std::function<void(UniqueFd connection)> serve);
    // Stops accepting and joins the thread; a `serve` still running must end
    // by itself (its peer closing).
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    void AcceptLoop();

    std::function<void(UniqueFd)> serve_;
    UniqueFd listener_;
    UniqueFd stop_;  // an eventfd that ends the accept loop
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// A blocking socket connected to 127.0.0.1:port.
UniqueFd ConnectLoopback(std::uint16_t port);

}  // namespace kestrune::bench
