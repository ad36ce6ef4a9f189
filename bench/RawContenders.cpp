// SPDX-License-Identifier: MIT
// The reference loop (a non-blocking socket, one epoll set, recv and send as a
// hand-written program would do them) and a blocking socket, the floor for
// round trips.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "bench/Contender.h"
#include "bench/EchoChecker.h"
#include "bench/EpollWait.h"
#include "bench/LoopbackServer.h"
#include "bench/Measure.h"
#include "bench/SyscallCounter.h"

namespace kestrune::bench {

namespace {

// Size of the buffer that one `recv` can fill in both bulk measurements, so raw epoll and the
// blocking socket ask the kernel for the same amount at a time.
constexpr std::size_t ReadSize = 256 * 1024;
constexpr int TimeoutMs = 60000;

// The flags already on the descriptor are read first and O_NONBLOCK is added to them, since
// F_SETFL replaces the whole set.
void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A short count is an error here, not something to resume: callers send one small message and wait
// for its echo before the next. MSG_NOSIGNAL turns a closed peer into a -1 result, which also ends
// in the exception, where SIGPIPE would end the process.
void SendWhole(int fd, std::span<const char> bytes) {
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("send took less than a message");
    }
}

Outcome EpollBulk(std::uint16_t port, std::uint64_t volume) {
    // The clock starts before the connection is made, so connecting is part of the bulk time; the
    // trip measurements start theirs after it.
    const auto start = Clock::now();
    const UniqueFd socket = ConnectLoopback(port);
    SetNonBlocking(socket.Get());
    const UniqueFd poller(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event interest{};
    // Level-triggered: bytes that one `recv` leaves behind make the next wait return at once, so a
    // single `recv` per wake-up loses nothing.
    interest.events = EPOLLIN;
    ::epoll_ctl(poller.Get(), EPOLL_CTL_ADD, socket.Get(), &interest);
    std::vector<char> buffer(ReadSize);
    std::uint64_t received = 0;
    for (;;) {
        epoll_event ready{};
        WaitForOne(poller.Get(), ready, TimeoutMs);
        const ssize_t count = ::recv(socket.Get(), buffer.data(), buffer.size(), 0);
        if (count > 0) {
            received += static_cast<std::uint64_t>(count);
        } else if (count == 0) {
            // Zero means that the server has closed its side, which is the only regular way out of
            // the loop; `volume` is not consulted until the outcome is made.
            break;
        } else if (errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("recv failed");
        }
    }
    return BulkOutcome(received, volume, start);
}

// Keeps one message in flight: the first is sent before the loop, and each later one only once
// `Take` has accepted the whole answer to the one before. Connecting and registering the socket
// come before the counter and the clock, so neither figure includes them.
Outcome EpollTrips(std::uint16_t port, int count) {
    const UniqueFd socket = ConnectLoopback(port);
    SetNonBlocking(socket.Get());
    const UniqueFd poller(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event interest{};
    interest.events = EPOLLIN;
    ::epoll_ctl(poller.Get(), EPOLL_CTL_ADD, socket.Get(), &interest);
    EchoChecker checker(count);
    std::array<char, 4096> buffer{};
    const SyscallCounter counter;
    const auto start = Clock::now();
    SendWhole(socket.Get(), checker.Message());
    while (!checker.Done() && !checker.Failed()) {
        epoll_event ready{};
        WaitForOne(poller.Get(), ready, TimeoutMs);
        const ssize_t received = ::recv(socket.Get(), buffer.data(), buffer.size(), 0);
        if (received <= 0) {
            if (received < 0 && (errno == EAGAIN || errno == EINTR)) {
                // Nothing to read after a wake-up, or a signal: go back to waiting. The check on
                // `received < 0` comes first because errno says nothing after an orderly close,
                // which returns 0.
                continue;
            }
            throw std::runtime_error("the echo ended");
        }
        // An answer may come in pieces, and then `Take` returns false and the loop waits for the
        // rest. The second test keeps the last answer from triggering one more send: with a count
        // of 3, the sends are one before the loop and two here.
        if (checker.Take({buffer.data(), static_cast<std::size_t>(received)}) && !checker.Done()) {
            SendWhole(socket.Get(), checker.Message());
        }
    }
    // Both figures are per completed trip, so after a mismatch they cover only the trips before
    // it, and `failure` marks the outcome.
    Outcome outcome{checker.Completed() / Seconds(start), PerUnit(counter, checker.Completed()), {}};
    if (checker.Failed()) {
        outcome.failure = "an echo differed";
    }
    return outcome;
}

// connect, established, close with a reset: the sequence the component makes.
Outcome EpollCycles(std::uint16_t port, int count) {
    const sockaddr_in address = LoopbackAddress(port);
    // One epoll set serves all the cycles. Each socket is closed at the end of its cycle, and the
    // kernel then drops it from the set, so no stale entry is left for the next wait.
    const UniqueFd poller(::epoll_create1(EPOLL_CLOEXEC));
    const SyscallCounter counter;
    const auto start = Clock::now();
    for (int cycle = 0; cycle < count; ++cycle) {
        const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        epoll_event interest{};
        interest.events = EPOLLOUT | EPOLLET;
        ::epoll_ctl(poller.Get(), EPOLL_CTL_ADD, socket.Get(), &interest);
        // A non-blocking `connect` normally returns -1 with EINPROGRESS; the result then arrives
        // as an event, with EPOLLOUT for success and EPOLLERR or EPOLLHUP for failure.
        if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            throw std::runtime_error("connect failed");
        }
        epoll_event ready{};
        WaitForOne(poller.Get(), ready, TimeoutMs);
        if ((ready.events & (EPOLLERR | EPOLLHUP)) != 0) {
            throw std::runtime_error("not connected");
        }
        // Lingering for zero seconds makes the close at the end of this scope send a reset. The
        // connection skips TIME_WAIT, so many cycles in a row do not use up the local ports.
        const linger reset{1, 0};
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    return {count / Seconds(start), PerUnit(counter, count), {}};
}

Outcome BlockingBulk(std::uint16_t port, std::uint64_t volume) {
    const auto start = Clock::now();
    const UniqueFd socket = ConnectLoopback(port);
    std::vector<char> buffer(ReadSize);
    std::uint64_t received = 0;
    for (;;) {
        // The socket stays blocking, so this call is both the wait and the read, and no EAGAIN
        // case is needed.
        const ssize_t count = ::recv(socket.Get(), buffer.data(), buffer.size(), 0);
        if (count > 0) {
            received += static_cast<std::uint64_t>(count);
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            throw std::runtime_error("recv failed");
        }
    }
    return BulkOutcome(received, volume, start);
}

Outcome BlockingTrips(std::uint16_t port, int count) {
    const UniqueFd socket = ConnectLoopback(port);
    EchoChecker checker(count);
    std::array<char, 4096> buffer{};
    const SyscallCounter counter;
    const auto start = Clock::now();
    // The outer loop makes one trip per pass; the inner one reads until `Take` reports the answer
    // whole or the checker has failed, as a blocking `recv` may return only part of it.
    while (!checker.Done() && !checker.Failed()) {
        SendWhole(socket.Get(), checker.Message());
        bool answered = false;
        while (!answered && !checker.Failed()) {
            const ssize_t received = ::recv(socket.Get(), buffer.data(), buffer.size(), 0);
            if (received <= 0) {
                if (received < 0 && errno == EINTR) {
                    continue;
                }
                throw std::runtime_error("the echo ended");
            }
            answered = checker.Take({buffer.data(), static_cast<std::size_t>(received)});
        }
    }
    Outcome outcome{checker.Completed() / Seconds(start), PerUnit(counter, checker.Completed()), {}};
    if (checker.Failed()) {
        outcome.failure = "an echo differed";
    }
    return outcome;
}

}  // namespace

// Raw epoll is the reference that the tables divide by. The blocking socket has no cycles, and
// neither entry fills the last slot.
std::vector<Contender> RawContenders() {
    Contender raw{"raw epoll + recv", true, false, EpollBulk, EpollTrips, EpollCycles, nullptr};
    Contender blocking{"blocking socket", false, false, BlockingBulk, BlockingTrips, nullptr, nullptr};
    return {raw, blocking};
}

// Turns an exception into an outcome with rate 0, no system call figure and the message as its
// failure, so one contender's error does not end the whole run. Only types derived from
// std::exception are caught.
Outcome Guarded(const std::function<Outcome()>& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        return {0, std::nullopt, error.what()};
    }
}

}  // namespace kestrune::bench
