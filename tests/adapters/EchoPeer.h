// SPDX-License-Identifier: MIT
#pragma once
// A loopback peer on a thread of its own that echoes what one connection
// sends, in plain POSIX calls: the adapters' tests link only the shared
// library, as a program does.

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/messages/UniqueFd.h"

namespace kestrune::testing {

class EchoPeer {
public:
    // Listens on 127.0.0.1 at a free port; throws std::system_error when it cannot.
    EchoPeer();
    ~EchoPeer();
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    void Serve();

    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kestrune::testing
