// SPDX-License-Identifier: MIT
#pragma once
// TSimpleTCPClient's measurements, for each of its two read paths.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <kestrune/net/SimpleTCPClient.h>
#include "bench/Contender.h"

namespace kestrune::bench {

enum class ReadPath {
    OnRead,           // a stream of the bytes per read notification
    OnDataAvailable,  // the handler reads with ReceiveBufFrom itself
};

// With `tlsCaFile` set, every measurement here runs over TLS: the client
// trusts that CA alone and checks the server against its Host, 127.0.0.1.
Outcome ClientBulk(ReadPath path, std::uint16_t port, std::uint64_t volume, const std::string& tlsCaFile = {});
// `threads` clients, each on a thread of its own with its own message loop,
// receive `volume` bytes each at the same time; the rate is their sum.
Outcome ClientBulkOnThreads(int threads, std::uint16_t port, std::uint64_t volume);
// Through the given pump of the thread's messages: the layer's own loop, or
// another event loop that waits on the loop descriptor. `host` is 127.0.0.1
// or an IPv6 literal such as ::1. With `socks5Port`, through the SOCKS5 proxy
// on 127.0.0.1 there.
using Pump = bool (*)(const std::function<bool()>& done, std::chrono::milliseconds timeout);
Outcome ClientTrips(ReadPath path, std::uint16_t port, int count, Pump pump, const std::string& host = "127.0.0.1",
                    const std::string& tlsCaFile = {}, std::uint16_t socks5Port = 0);
// Connected true, OnConnected, Connected false: a connection made and closed
// (over TLS, a full handshake each time: a resumed one fails the check).
Outcome ClientCycles(std::uint16_t port, int count, const std::string& tlsCaFile = {});
// Reading the client's figures on a connected client, in nanoseconds per call.
enum class ClientCall { Statistics, TcpInfo };
Outcome ClientCallCost(ClientCall call, std::uint16_t port, int count);
// Turns TLS on when `caFile` is set; a TLS failure's reason goes to `failure`.
void UseTls(TSimpleTCPClient& client, const std::string& caFile, std::string& failure);
// `count` clients connected at once and left idle while `whileConnected` runs.
void ConnectIdleClients(std::uint16_t port, int count, const std::function<void()>& whileConnected,
                        const std::string& tlsCaFile = {});

}  // namespace kestrune::bench
