/*
 * Times a bulk transfer over one loopback connection, either with a bare epoll loop as the
 * yardstick or through TSimpleTCPClient on one of its two read events. Each path starts its clock
 * before connecting, counts bytes until the volume is reached and divides by the time taken. The
 * client path has no read loop of its own: its handlers share the byte count and a failure text
 * with the condition of the message pump, which ends the wait. Failures leave as exceptions, so a
 * returned result stands for a complete transfer.
 */
#include "bench/BulkReceive.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/LoopbackServer.h"
#include "bench/MessagePump.h"
#include "net/NetworkTCP.h"

namespace kestrune::bench {

namespace {

using Clock = std::chrono::steady_clock;
// The plain loop applies this to each epoll_wait, so a slow but steady transfer may take longer in
// all; the client path hands it to the pump once.
constexpr auto Timeout = std::chrono::seconds(60);
// The reference's receive buffer, and the largest read of the OnDataAvailable handler.
constexpr std::size_t ReadSize = 256 * 1024;

// Reads the clock itself, so call it right after the last byte and before any teardown.
double PerSecond(std::uint64_t bytes, Clock::time_point start) {
    return static_cast<double>(bytes) / std::chrono::duration<double>(Clock::now() - start).count();
}

BulkResult ReceivePlainEpoll(std::uint16_t port, std::uint64_t volume) {
    BulkResult result;
    const auto start = Clock::now();
    const UniqueFd socket = ConnectLoopback(port);
    ::fcntl(socket.Get(), F_SETFL, ::fcntl(socket.Get(), F_GETFL) | O_NONBLOCK);
    const UniqueFd poller(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event interest{};
    interest.events = EPOLLIN;
    ::epoll_ctl(poller.Get(), EPOLL_CTL_ADD, socket.Get(), &interest);

    std::vector<char> buffer(ReadSize);
    std::uint64_t received = 0;
    while (received < volume) {
        epoll_event ready{};
        const int timeoutMs = static_cast<int>(std::chrono::milliseconds(Timeout).count());
        if (::epoll_wait(poller.Get(), &ready, 1, timeoutMs) <= 0) {
            throw std::runtime_error("plain receive timed out");
        }
        ++result.deliveries;
        // Drains the socket on each wake-up, so one delivery can cover many reads of ReadSize.
        for (;;) {
            const ssize_t count = ::recv(socket.Get(), buffer.data(), buffer.size(), 0);
            if (count > 0) {
                received += static_cast<std::uint64_t>(count);
                continue;
            }
            // EAGAIN means the socket is empty for now. After EINTR bytes may remain, but the
            // level-triggered epoll_wait reports them again.
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                break;
            }
            // Reached on the sender's close, where recv gives 0, or on a real error; either is
            // harmless once the volume is in.
            if (received < volume) {
                throw std::runtime_error("plain receive ended early");
            }
            break;
        }
    }
    result.bytesPerSecond = PerSecond(received, start);
    return result;
}

BulkResult ReceiveWithClient(BulkReceiver receiver, std::uint16_t port, std::uint64_t volume) {
    BulkResult result;
    const auto client = MakeComponent<TSimpleTCPClient>();
    std::uint64_t received = 0;
    std::string failure;
    std::vector<char> buffer(ReadSize);

    client->OnError = [&](TObject*, int, int, const std::string& text) {
        failure = text;
    };
    // A sender that closes after its last byte is no failure, so the loss counts only while bytes
    // are outstanding.
    client->OnConnectionLost = [&](TObject*) {
        if (received < volume) {
            failure = "connection lost";
        }
    };
    if (receiver == BulkReceiver::OnRead) {
        client->OnRead = [&](TObject*, TStream* stream) {
            // The size is enough for the count; the handler leaves the bytes unread.
            const auto size = static_cast<std::uint64_t>(stream->Size());
            received += size;
            ++result.deliveries;
            result.largestDelivery = std::max(result.largestDelivery, size);
        };
    } else {
        client->OnDataAvailable = [&](TObject*, int dataSize) {
            // Keeps the read within the buffer: with 300000 bytes announced, it asks for 262144.
            const int count = std::min(dataSize, static_cast<int>(buffer.size()));
            const int read = client->ReceiveBufFrom(*client, buffer.data(), count, false);
            ++result.deliveries;
            if (read > 0) {
                received += static_cast<std::uint64_t>(read);
            }
        };
    }
    client->SetHost("127.0.0.1");
    client->SetPort(port);

    const auto start = Clock::now();
    client->SetConnected(true);
    const bool finished = PumpMessagesUntil([&] { return received >= volume || !failure.empty(); }, Timeout);
    result.bytesPerSecond = PerSecond(received, start);
    // Looked at before `finished`, because a failure also ends the pump's wait and would otherwise
    // pass for success.
    if (!failure.empty()) {
        throw std::runtime_error(std::string(Describe(receiver)) + ": " + failure);
    }
    if (!finished) {
        throw std::runtime_error(std::string(Describe(receiver)) + ": timed out");
    }
    // Closed after the rate is taken, so that closing is not part of the figure.
    client->SetConnected(false);
    return result;
}

}  // namespace

std::string_view Describe(BulkReceiver receiver) {
    switch (receiver) {
    case BulkReceiver::PlainEpoll:
        return "plain epoll + recv (reference)";
    case BulkReceiver::OnRead:
        return "TSimpleTCPClient OnRead";
    case BulkReceiver::OnDataAvailable:
        return "OnDataAvailable + ReceiveBufFrom";
    }
    return "?";
}

BulkResult MeasureBulkReceive(BulkReceiver receiver, std::uint16_t port, std::uint64_t volume) {
    if (receiver == BulkReceiver::PlainEpoll) {
        return ReceivePlainEpoll(port, volume);
    }
    return ReceiveWithClient(receiver, port, volume);
}

}  // namespace kestrune::bench
