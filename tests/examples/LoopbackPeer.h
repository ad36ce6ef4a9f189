#pragma once
// The server side of a console-client test: a listening socket on 127.0.0.1
// and the traffic of the connection that it accepts, pumped together with the
// client's standard streams by one poll loop under a deadline.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages/UniqueFd.h"
#include "tests/examples/ChildProcess.h"

namespace kestrune::testing {

using namespace std::chrono_literals;

class Listener {
public:
    // Port 0 picks a free port.
    explicit Listener(std::uint16_t port = 0);
    std::uint16_t Port() const { return port_; }
    // The accepted connection (non-blocking), or an invalid descriptor at the deadline.
    UniqueFd Accept(std::chrono::milliseconds timeout);

private:
    UniqueFd fd_;
    std::uint16_t port_ = 0;
};

// A port that nothing listens on, for the moment.
std::uint16_t UnusedPort();

// Bytes to be written, and how many of them have been.
struct Outgoing {
    std::string bytes;
    std::size_t written = 0;
    bool Done() const { return written == bytes.size(); }
    Outgoing& operator+=(const std::string& more) {
        bytes += more;
        return *this;
    }
};

// Moves bytes between the test, the child's standard streams and the
// accepted connection.
class Traffic {
public:
    explicit Traffic(ChildProcess& child) : child_(child) {}

    void SetPeer(UniqueFd peer);
    void ClosePeer() { peer_.Reset(); }
    void ResetPeer();  // closes with an RST instead of a FIN

    Outgoing childInput;              // for the child's standard input
    bool closeInputWhenDone = false;  // then end the child's input
    Outgoing peerSends;               // for the server to send
    std::string peerReceived;         // what the server has read
    bool peerSawEnd = false;          // the client closed (or reset) the connection
    std::string childOutput;
    std::string childErrors;

    // Pumps until `done` holds; false at the deadline.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);
    // Once the child has exited: collects the rest of what it wrote.
    void CollectChildOutput();
    std::vector<std::string> ErrorLines() const;

private:
    void PumpOnce(int timeoutMs);

    ChildProcess& child_;
    UniqueFd peer_;
    bool childOutputEnded_ = false;
    bool childErrorsEnded_ = false;
};

}  // namespace kestrune::testing
