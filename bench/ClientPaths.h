// SPDX-License-Identifier: MIT
#pragma once
// TSimpleTCPClient's measurements, for each of its two read paths.

#include <cstdint>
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
// `host` is 127.0.0.1 or an IPv6 literal such as ::1.
Outcome ClientTrips(ReadPath path, std::uint16_t port, int count, const std::string& host = "127.0.0.1");
// Connected true, OnConnected, Connected false: a connection made and closed.
Outcome ClientCycles(std::uint16_t port, int count);
void ConnectIdleClients(std::uint16_t port, int count, const std::function<void()>& whileConnected);

}  // namespace kestrune::bench
