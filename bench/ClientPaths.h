// SPDX-License-Identifier: MIT
#pragma once
// TSimpleTCPClient's measurements, for each of its two read paths.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "bench/Contender.h"

namespace kestrune::bench {

enum class ReadPath {
    OnRead,           // a stream of the bytes per read notification
    OnDataAvailable,  // the handler reads with ReceiveBufFrom itself
};

Outcome ClientBulk(ReadPath path, std::uint16_t port, std::uint64_t volume);
// `threads` clients, each on a thread of its own with its own message loop,
// receive `volume` bytes each at the same time; the rate is their sum.
Outcome ClientBulkOnThreads(int threads, std::uint16_t port, std::uint64_t volume);
// Through the given pump of the thread's messages: the layer's own loop, or
// another event loop that waits on the loop descriptor. `host` is 127.0.0.1
// or an IPv6 literal such as ::1.
using Pump = bool (*)(const std::function<bool()>& done, std::chrono::milliseconds timeout);
Outcome ClientTrips(ReadPath path, std::uint16_t port, int count, Pump pump, const std::string& host = "127.0.0.1");
// Connected true, OnConnected, Connected false: a connection made and closed.
Outcome ClientCycles(std::uint16_t port, int count);
void ConnectIdleClients(std::uint16_t port, int count, const std::function<void()>& whileConnected);

}  // namespace kestrune::bench
