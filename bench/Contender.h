// SPDX-License-Identifier: MIT
#pragma once
// One way of doing the benchmark's work over loopback: the raw loop, a
// blocking socket, the components, or another library a C++ user might pick.
// A contender offers whichever measurements apply to it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::bench {

struct Outcome {
    double rate = 0;                        // bytes, round trips or cycles per second
    std::optional<double> syscallsPerUnit;  // per round trip or per cycle, when counted
    std::string failure;                    // empty when every byte and every echo checked out
};

struct Contender {
    std::string name;
    bool reference = false;  // the raw loop that the other figures are compared with
    bool peer = false;       // another library: counts for "best peer"
    std::function<Outcome(std::uint16_t port, std::uint64_t volume)> bulk;
    std::function<Outcome(std::uint16_t port, int count)> trips;
    std::function<Outcome(std::uint16_t port, int count)> cycles;
    // Connects `count` clients to `port`, calls `whileConnected` once all are
    // connected and idle, then closes them.
    std::function<void(std::uint16_t port, int count, const std::function<void()>& whileConnected)> idle;
};

// The libraries this build was made with (none when their headers were missing).
std::vector<Contender> PeerContenders();
// Takes down, as it goes, what the peer libraries keep for the whole run
// (Qt's application object): main holds one, so that this happens before
// main returns and the libraries' own exit handlers run.
class PeerLibraries {
public:
    PeerLibraries() = default;
    ~PeerLibraries();
    PeerLibraries(const PeerLibraries&) = delete;
    PeerLibraries& operator=(const PeerLibraries&) = delete;
};
// The raw epoll loop and the blocking socket.
std::vector<Contender> RawContenders();
// TSimpleTCPClient's two read paths, and bulk receive on two threads at once.
std::vector<Contender> ClientContenders();

// Runs `work`, turning an exception into a failed outcome.
Outcome Guarded(const std::function<Outcome()>& work);

}  // namespace kestrune::bench
