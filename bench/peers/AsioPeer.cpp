// SPDX-License-Identifier: MIT
// Boost.Asio (Debian's libboost-dev, header-only): one io_context, one
// tcp::socket per connection, reads into a buffer of the raw loop's size.

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Contender.h"
#include "bench/EchoChecker.h"
#include "bench/Measure.h"
#include "bench/SyscallCounter.h"

namespace kestrune::bench {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
constexpr std::size_t ReadSize = 256 * 1024;

tcp::endpoint Loopback(std::uint16_t port) {
    return {asio::ip::address_v4::loopback(), port};
}

// The reads form a chain: each handler starts the next one, and context.run() runs them on this
// thread until none is pending. The handlers hold references to the locals here, so run() must
// return before these go out of scope.
Outcome Bulk(std::uint16_t port, std::uint64_t volume) {
    asio::io_context context;
    tcp::socket socket(context);
    std::vector<char> buffer(ReadSize);
    std::uint64_t received = 0;
    std::string failure;
    // A std::function, since the lambda has to call itself by name. A call only starts a read and
    // returns, so the stack does not grow with the number of reads.
    std::function<void()> readMore = [&] {
        socket.async_read_some(asio::buffer(buffer), [&](const boost::system::error_code& error, std::size_t count) {
            received += count;
            if (!error) {
                readMore();
            } else if (error != asio::error::eof) {
                // The end of the stream is the normal finish and leaves `failure` empty, so a
                // stream that ends early shows only in `received` against `volume`.
                failure = error.message();
            }
        });
    };
    const auto start = Clock::now();
    socket.async_connect(Loopback(port), [&](const boost::system::error_code& error) {
        if (error) {
            failure = error.message();
            return;
        }
        readMore();
    });
    context.run();
    return BulkOutcome(received, volume, start, failure);
}

Outcome Trips(std::uint16_t port, int count) {
    asio::io_context context;
    tcp::socket socket(context);
    EchoChecker checker(count);
    std::array<char, 4096> buffer{};
    std::string failure;
    // Filled once the connection stands, so that the connect is in neither the count nor the time;
    // after a failed connect it stays empty.
    std::optional<SyscallCounter> counter;
    Clock::time_point start;
    const auto send = [&] {
        const auto message = checker.Message();
        // asio::buffer only points at the message: its bytes must stay valid until the write's
        // handler has run, which is after this lambda returns.
        asio::async_write(socket, asio::buffer(message.data(), message.size()),
                          [&](const boost::system::error_code& error, std::size_t) {
                              if (error) {
                                  failure = error.message();
                              }
                          });
    };
    std::function<void()> readMore = [&] {
        socket.async_read_some(asio::buffer(buffer), [&](const boost::system::error_code& error, std::size_t size) {
            if (error) {
                failure = error.message();
                return;
            }
            if (checker.Take({buffer.data(), size}) && !checker.Done()) {
                send();
            }
            // Starting no further read is what ends the trips: with nothing pending, context.run()
            // returns.
            if (!checker.Done() && !checker.Failed()) {
                readMore();
            }
        });
    };
    socket.async_connect(Loopback(port), [&](const boost::system::error_code& error) {
        if (error) {
            failure = error.message();
            return;
        }
        counter.emplace();
        start = Clock::now();
        send();
        readMore();
    });
    context.run();
    return TripsOutcome(checker, start, counter, failure);
}

Outcome Cycles(std::uint16_t port, int count) {
    asio::io_context context;
    std::unique_ptr<tcp::socket> socket;
    int done = 0;
    std::string failure;
    std::function<void()> cycle = [&] {
        // This destroys the previous socket, often from within its own connect handler. That
        // handler refers only to the function's locals, not to anything the old socket owns.
        socket = std::make_unique<tcp::socket>(context);
        socket->async_connect(Loopback(port), [&](const boost::system::error_code& error) {
            if (error) {
                failure = error.message();
                return;
            }
            // A reset, as the component closes.
            socket->set_option(asio::socket_base::linger(true, 0));
            // The zero linger must be set before this call. It makes the close send a reset, so
            // the client's port does not stay in TIME_WAIT, where many quick cycles could use up
            // the ephemeral ports.
            socket->close();
            if (++done < count) {
                cycle();
            }
        });
    };
    const SyscallCounter counter;
    const auto start = Clock::now();
    cycle();
    context.run();
    const double seconds = Seconds(start);
    std::optional<double> perCycle;
    // Divides by `done`, not `count`, because a failed connect ends the chain early; with no cycle
    // done there is no figure. 12000 calls in 2000 cycles give 6.
    if (const auto calls = counter.Count(); calls && done > 0) {
        perCycle = static_cast<double>(*calls) / done;
    }
    return {done / seconds, perCycle, failure};
}

void Idle(std::uint16_t port, int count, const std::function<void()>& whileConnected) {
    asio::io_context context;
    std::vector<std::unique_ptr<tcp::socket>> sockets;
    int connected = 0;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        auto& socket = sockets.emplace_back(std::make_unique<tcp::socket>(context));
        socket->async_connect(Loopback(port),
                              [&](const boost::system::error_code& error) { ++(error ? failed : connected); });
    }
    // Completes the connects, which were all started above. An open socket with no operation
    // pending does not keep run() going, so it returns with the clients still connected.
    context.run();
    if (connected != count) {
        throw std::runtime_error("Boost.Asio: idle clients did not all connect");
    }
    whileConnected();
}

}  // namespace

Contender AsioContender() {
    return {"Boost.Asio", false, true, Bulk, Trips, Cycles, Idle};
}

}  // namespace kestrune::bench
