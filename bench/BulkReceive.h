#pragma once
// Receiving a bulk transfer from the sender thread, three ways.

#include <cstdint>
#include <string_view>

namespace kestrune::bench {

enum class BulkReceiver {
    PlainEpoll,       // the reference: a non-blocking socket, epoll_wait and recv into one buffer
    OnRead,           // TSimpleTCPClient delivering a stream per notification
    OnDataAvailable,  // TSimpleTCPClient, the handler reading with ReceiveBufFrom
};

std::string_view Describe(BulkReceiver receiver);

struct BulkResult {
    double bytesPerSecond = 0;  // from the connection request to the last byte
    // How the bytes came: OnRead notifications, OnDataAvailable calls, or
    // epoll wake-ups of the reference.
    std::uint64_t deliveries = 0;
    std::uint64_t largestDelivery = 0;  // bytes (OnRead only)
};

// Connects to the bulk sender on `port` and receives `volume` bytes. Throws
// when the transfer fails or hangs.
BulkResult MeasureBulkReceive(BulkReceiver receiver, std::uint16_t port, std::uint64_t volume);

}  // namespace kestrune::bench
