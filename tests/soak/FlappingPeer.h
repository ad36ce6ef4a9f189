// SPDX-License-Identifier: MIT
#pragma once
// The soak's server, on threads of its own with plain blocking POSIX calls: it
// listens on 127.0.0.1, now and then stops listening for a moment (so that
// connection attempts are refused), and serves each connection on its own
// thread in a mode drawn at random, in pieces of random size with pauses,
// checking every byte that the client sends.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/messages/UniqueFd.h"
#include "tests/soak/SoakStream.h"

namespace kestrune::soak {

struct PeerFigures {
    std::atomic<std::uint64_t> accepted{0};
    std::atomic<std::uint64_t> graceful{0};
    std::atomic<std::uint64_t> resets{0};
    std::atomic<std::uint64_t> slowReaders{0};
    std::atomic<std::uint64_t> listenerPauses{0};
    std::atomic<std::uint64_t> endedByClient{0};  // the client closed or reset before the peer was done
    std::atomic<std::uint64_t> bytesSent{0};
    std::atomic<std::uint64_t> bytesChecked{0};  // of the client's streams
    std::atomic<std::uint64_t> mismatches{0};
};

class FlappingPeer {
public:
    explicit FlappingPeer(std::uint32_t seed);
    ~FlappingPeer();  // stops listening and waits for every connection's thread
    FlappingPeer(const FlappingPeer&) = delete;
    FlappingPeer& operator=(const FlappingPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    const PeerFigures& Figures() const { return figures_; }

private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void Listen(std::uint32_t seed);
    void Serve(UniqueFd socket, Header header, std::uint32_t pieceSeed);
    void ReapFinished();

    std::uint16_t port_ = 0;
    PeerFigures figures_;
    std::atomic<bool> stopping_{false};
    std::list<std::unique_ptr<Connection>> connections_;  // touched by the listening thread only
    std::thread listener_;
};

}  // namespace kestrune::soak
