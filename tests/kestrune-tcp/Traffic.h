// SPDX-License-Identifier: MIT
#pragma once
// The traffic of a console-client test: the connection that the test's
// listener accepted, pumped together with the client's standard streams by one
// poll loop under a deadline.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages/UniqueFd.h"
#include "tests/kestrune-tcp/ChildProcess.h"

namespace kestrune::testing {

using namespace std::chrono_literals;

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
    // A child whose output is a descriptor of the test's own has none to read.
    explicit Traffic(ChildProcess& child) : child_(child), childOutputEnded_(child.Output() < 0) {}

    // Takes over an accepted connection; invalid when none came.
    void SetPeer(UniqueFd peer);
    void ClosePeer() { peer_.Reset(); }
    void ResetPeer();  // closes with an RST instead of a FIN

    Outgoing childInput;              // for the child's standard input
    bool closeInputWhenDone = false;  // then end the child's input
    Outgoing peerSends;               // for the server to send
    std::string peerReceived;         // what the server has read
    bool peerSawEnd = false;          // the client closed (or reset) the connection
    std::string childOutput;
    bool readChildOutput = true;  // false: leave the child's output pipe unread
    std::string childErrors;

    // Moves data between the child's pipes and the peer connection (descriptors,
    // not the message queue) until `done` holds; false at the deadline.
    bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);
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
