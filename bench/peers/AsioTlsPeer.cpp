// SPDX-License-Identifier: MIT
// Boost.Asio's TLS stream (ssl::stream over tcp::socket, on OpenSSL): one
// io_context, one ssl::context per measurement with the bench's CA, the
// server checked by ssl::host_name_verification.

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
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
namespace ssl = asio::ssl;
using asio::ip::tcp;
using Stream = ssl::stream<tcp::socket>;
using Error = boost::system::error_code;
// The same size as the raw OpenSSL loop's ReadSize. A TLS record carries at most 16 KiB of
// plaintext, so a read may well fill only a small part of it.
constexpr std::size_t ReadSize = 256 * 1024;

tcp::endpoint Loopback(std::uint16_t port) {
    return {asio::ip::address_v4::loopback(), port};
}

ssl::context ClientContext(const std::string& caFile) {
    ssl::context context(ssl::context::tls_client);
    // Throws when the file cannot be loaded, so a bad path ends the measurement before anything
    // connects.
    context.load_verify_file(caFile);
    context.set_verify_mode(ssl::verify_peer);
    return context;
}

std::unique_ptr<Stream> NewStream(asio::io_context& io, ssl::context& context) {
    auto stream = std::make_unique<Stream>(io, context);
    // verify_peer alone checks only the chain up to the CA. This adds the check that the
    // certificate is for the server's address; given an IP address, it looks for that among the
    // certificate's IP entries, not its host names.
    stream->set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    return stream;
}

// Connects and makes the handshake, then calls `then`; a failure goes to
// `failure` instead.
void ConnectEncrypted(Stream& stream, std::uint16_t port, std::string& failure, std::function<void()> then) {
    // The TCP socket under the TLS stream connects first, as the handshake needs its connection.
    // `stream` and `failure` are held by reference, so both must outlive the io_context's run.
    stream.lowest_layer().async_connect(
        Loopback(port), [&stream, &failure, then = std::move(then)](const Error& error) {
            if (error) {
                failure = error.message();
                return;
            }
            // `then` is copied into this handler because the connect handler that holds it is gone
            // by the time the handshake ends.
            stream.async_handshake(ssl::stream_base::client, [&failure, then](const Error& handshakeError) {
                if (handshakeError) {
                    failure = "handshake: " + handshakeError.message();
                    return;
                }
                then();
            });
        });
}

Outcome Bulk(const std::string& caFile, std::uint16_t port, std::uint64_t volume) {
    asio::io_context io;
    ssl::context context = ClientContext(caFile);
    const auto stream = NewStream(io, context);
    std::vector<char> buffer(ReadSize);
    std::uint64_t received = 0;
    std::string failure;
    std::function<void()> readMore = [&] {
        stream->async_read_some(asio::buffer(buffer), [&](const Error& error, std::size_t count) {
            received += count;
            if (!error) {
                readMore();
            } else if (error != asio::error::eof) {
                // ssl::stream reports eof only after the server's close_notify. A TCP connection
                // that ends without one gives stream_truncated, which lands here as a failure even
                // if all the bytes have come.
                failure = error.message();
            }
        });
    };
    // The time takes in the connect and the handshake but not the loading of the CA, as in the raw
    // OpenSSL loop.
    const auto start = Clock::now();
    ConnectEncrypted(*stream, port, failure, readMore);
    io.run();
    return BulkOutcome(received, volume, start, failure);
}

Outcome Trips(const std::string& caFile, std::uint16_t port, int count) {
    asio::io_context io;
    ssl::context context = ClientContext(caFile);
    const auto stream = NewStream(io, context);
    EchoChecker checker(count);
    std::array<char, 4096> buffer{};
    std::string failure;
    std::optional<SyscallCounter> counter;
    Clock::time_point start;
    const auto send = [&] {
        const auto message = checker.Message();
        // async_write repeats its partial writes until the whole message is taken. The message is
        // not copied, so its bytes must last until the handler runs.
        asio::async_write(*stream, asio::buffer(message.data(), message.size()), [&](const Error& error, std::size_t) {
            if (error) {
                failure = error.message();
            }
        });
    };
    std::function<void()> readMore = [&] {
        stream->async_read_some(asio::buffer(buffer), [&](const Error& error, std::size_t size) {
            if (error) {
                failure = error.message();
                return;
            }
            if (checker.Take({buffer.data(), size}) && !checker.Done()) {
                send();
            }
            // A piece that completes nothing and breaks nothing leads only to another read. When
            // the checker is done or has failed, no read is started and io.run() runs out of work.
            if (!checker.Done() && !checker.Failed()) {
                readMore();
            }
        });
    };
    ConnectEncrypted(*stream, port, failure, [&] {
        // Counter and clock start after the handshake, so the figures cover the round trips alone.
        counter.emplace();
        start = Clock::now();
        send();
        readMore();
    });
    io.run();
    return TripsOutcome(checker, start, counter, failure);
}

Outcome Handshakes(const std::string& caFile, std::uint16_t port, int count) {
    asio::io_context io;
    // One context serves all cycles, so the CA file is read once, before the clock starts. No
    // stream is given an earlier session, so every handshake is a full one.
    ssl::context context = ClientContext(caFile);
    std::unique_ptr<Stream> stream;
    int done = 0;
    std::string failure;
    std::function<void()> cycle = [&] {
        stream = NewStream(io, context);
        ConnectEncrypted(*stream, port, failure, [&] {
            // A reset, as the plain cycles close.
            stream->lowest_layer().set_option(asio::socket_base::linger(true, 0));
            // Closing the TCP socket directly skips the TLS shutdown, so no close_notify is sent
            // or waited for. The linger option has to be set before it.
            stream->lowest_layer().close();
            // The next stream is made outside this one's handler.
            if (++done < count) {
                // post() queues a copy of `cycle` and returns; io.run() calls it once this handler
                // has finished, so the stream it replaces no longer has a handler on the stack.
                asio::post(io, cycle);
            }
        });
    };
    const SyscallCounter counter;
    const auto start = Clock::now();
    cycle();
    io.run();
    // A failure stops the chain, so both figures rest on the cycles completed: 500 done in 0.25 s
    // give 2000 per s, even if `count` was higher. The braces evaluate left to right, so the clock
    // is read before the counter.
    return {done / Seconds(start), PerUnit(counter, done), failure};
}

// Every client connects and makes its handshake at once; all then stay idle.
void Idle(const std::string& caFile, std::uint16_t port, int count, const std::function<void()>& whileConnected) {
    asio::io_context io;
    ssl::context context = ClientContext(caFile);
    std::vector<std::unique_ptr<Stream>> streams;
    int ready = 0;
    std::string failure;
    for (int i = 0; i < count; ++i) {
        // The streams live on the heap, so the references held by pending handlers stay valid when
        // the vector grows.
        streams.push_back(NewStream(io, context));
        ConnectEncrypted(*streams.back(), port, failure, [&ready] { ++ready; });
    }
    io.run();
    // A client counts as ready only after its handshake. If several fail, `failure` holds the
    // message of the last one.
    if (ready != count) {
        throw std::runtime_error("Boost.Asio: idle TLS clients did not all connect: " + failure);
    }
    // The streams stay open until this returns; leaving the function closes them.
    whileConnected();
}

}  // namespace

// The lambdas keep their own copy of the path, as they outlive this call. The file is not opened
// here but by ClientContext, in each measurement.
Contender AsioTlsContender(const std::string& caFile) {
    return {"Boost.Asio ssl::stream",
            false,
            true,
            [caFile](std::uint16_t port, std::uint64_t volume) { return Bulk(caFile, port, volume); },
            [caFile](std::uint16_t port, int count) { return Trips(caFile, port, count); },
            [caFile](std::uint16_t port, int count) { return Handshakes(caFile, port, count); },
            [caFile](std::uint16_t port, int count, const std::function<void()>& whileConnected) {
                Idle(caFile, port, count, whileConnected);
            }};
}

}  // namespace kestrune::bench
