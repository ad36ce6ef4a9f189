// SPDX-License-Identifier: MIT
#pragma once
// A small client of a line-based service: it keeps a connection to the
// server, greets it with "HELLO <name>" on every connection, hands each
// complete line it receives to the application, and says what it is doing.
// A lost connection is opened again at once, a failed attempt is retried on
// the client's timer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune/net/NetworkTCP.h>

class LineClient {
public:
    LineClient(const std::string& host, std::uint16_t port, std::string name);

    void Start();
    void Stop();
    // Queues one line and sends as much as the connection takes now.
    void Send(std::string_view line);
    // Sends what an earlier call could not (the socket's buffer was full).
    void Flush();

    const std::vector<std::string>& Lines() const { return lines_; }
    // "stopped", "connecting", "connected" or "retrying: <reason>".
    const std::string& Status() const { return status_; }
    int Connections() const { return connections_; }
    // The component, for the timer that retries.
    kestrune::TSimpleTCPClient& Socket() { return *socket_; }

private:
    void Received(kestrune::TStream& stream);

    kestrune::ComponentPtr<kestrune::TSimpleTCPClient> socket_;
    std::string name_;
    std::string status_ = "stopped";
    std::string unsent_;
    std::string partialLine_;
    std::vector<std::string> lines_;
    int connections_ = 0;
};
