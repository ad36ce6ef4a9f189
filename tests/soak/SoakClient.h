// SPDX-License-Identifier: MIT
#pragma once
// One TSimpleTCPClient of the soak with what it checks: it reads the peer's
// header, checks every byte after it, sends the stream the header asks for in
// pieces as the socket takes them, and, when a peer that closes in order is
// gone, that every byte it sent has come. Half the clients read through
// OnRead, half through OnDataAvailable and ReceiveBufFrom.

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <vector>

#include <kestrune/net/NetworkTCP.h>
#include "tests/soak/SoakStream.h"

namespace kestrune::soak {

struct ClientFigures {
    std::uint64_t connections = 0;
    std::uint64_t completed = 0;   // a graceful peer's bytes all checked before its close
    std::uint64_t incomplete = 0;  // ... not all of them
    std::uint64_t dropped = 0;     // connections the application gave up itself
    std::uint64_t bytesChecked = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t mismatches = 0;
    std::map<int, std::uint64_t> errors;  // OnError by code
    // Of the client that runs with the retry policy, keepalive and the send
    // queue switched on.
    std::uint64_t reconnecting = 0;
    std::uint64_t giveUps = 0;
    std::uint64_t sendBufferFree = 0;
};

class SoakClient {
public:
    // `everySetting` switches on the retry policy, keepalive, the user timeout
    // and the send queue, each with the events that go with it.
    SoakClient(std::uint16_t port, bool readThroughDataAvailable, std::uint32_t seed, ClientFigures& figures,
               bool everySetting = false);

    // Sends what the socket takes of the client's stream, and now and then
    // gives the connection up and opens a new one, as an application may.
    void Pump();

private:
    void UseEverySetting();
    void Connected();
    void Lost();
    void Take(std::span<const std::uint8_t> bytes);

    ClientFigures& figures_;
    std::mt19937 random_;
    ComponentPtr<TSimpleTCPClient> client_ = MakeComponent<TSimpleTCPClient>();

    // The current connection.
    std::array<std::uint8_t, Header::Size> headerBytes_{};
    std::size_t headerReceived_ = 0;
    Header header_;
    std::uint64_t received_ = 0;  // after the header
    std::uint64_t sent_ = 0;
    bool open_ = false;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);
    std::vector<std::uint8_t> sendBuffer_ = std::vector<std::uint8_t>(65536);
};

}  // namespace kestrune::soak
