// SPDX-License-Identifier: MIT
// libuv (Debian's libuv1-dev): one loop, uv_tcp_t handles, reads into a
// buffer of the same size as the raw loop's.

#include <uv.h>

#include <array>
#include <chrono>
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

// Measures a libuv client against a server on the loopback address, each run with a loop of its
// own that it closes before returning. Open starts the connection for three of the runs, and the
// callbacks carry it on from there. Nothing calls uv_stop: uv_run returns when no handle is
// active, so a run ends by closing its handles. Handles, requests and buffers must stay where they
// are until then.
constexpr std::size_t ReadSize = 256 * 1024;

sockaddr_in Address(std::uint16_t port) {
    sockaddr_in address{};
    uv_ip4_addr("127.0.0.1", port, &address);
    return address;
}

// One connection and what its callbacks need, reached through handle.data.
struct Connection {
    uv_loop_t* loop = nullptr;
    uv_tcp_t handle{};
    uv_connect_t request{};
    uv_write_t write{};
    // Sized by the run before reading starts, as libuv fails a read with UV_ENOBUFS when Allocate
    // offers no room; the connect cycles never read and leave it empty.
    std::vector<char> buffer;
    std::uint64_t received = 0;
    bool ended = false;
    std::string failure;
    EchoChecker* checker = nullptr;
    std::optional<SyscallCounter> counter;
    Clock::time_point start;
};

Connection& Of(uv_handle_t* handle) {
    return *static_cast<Connection*>(handle->data);
}

// libuv's suggested size is ignored and one buffer serves each read: the read callbacks are done
// with the bytes when they return, so the next read may overwrite them.
void Allocate(uv_handle_t* handle, std::size_t, uv_buf_t* buffer) {
    Connection& connection = Of(handle);
    *buffer = uv_buf_init(connection.buffer.data(), static_cast<unsigned>(connection.buffer.size()));
}

// Both data fields take the connection's address, so it must not move or be freed while libuv
// holds the handle or the request.
void Open(Connection& connection, uv_loop_t* loop, std::uint16_t port, uv_connect_cb connected) {
    connection.loop = loop;
    uv_tcp_init(loop, &connection.handle);
    connection.handle.data = &connection;
    connection.request.data = &connection;
    const sockaddr_in address = Address(port);
    uv_tcp_connect(&connection.request, &connection.handle, reinterpret_cast<const sockaddr*>(&address), connected);
}

// Reuses one write request, so the previous write's callback must have run before the next call.
// libuv copies the uv_buf_t but not the bytes it points to, which must last until the write is
// done.
void Send(Connection& connection) {
    const auto message = connection.checker->Message();
    uv_buf_t buffer = uv_buf_init(const_cast<char*>(message.data()), static_cast<unsigned>(message.size()));
    uv_write(&connection.write, reinterpret_cast<uv_stream_t*>(&connection.handle), &buffer, 1,
             [](uv_write_t* request, int status) {
                 if (status != 0) {
                     Of(reinterpret_cast<uv_handle_t*>(request->handle)).failure = uv_strerror(status);
                 }
             });
}

void CloseAndStop(Connection& connection) {
    uv_close(reinterpret_cast<uv_handle_t*>(&connection.handle), nullptr);
}

void BulkRead(uv_stream_t* stream, ssize_t count, const uv_buf_t*) {
    Connection& connection = Of(reinterpret_cast<uv_handle_t*>(stream));
    // A count of 0 means nothing to read for now, not the end; the server's close comes as UV_EOF,
    // which is negative.
    if (count > 0) {
        connection.received += static_cast<std::uint64_t>(count);
    } else if (count < 0) {
        connection.ended = true;
        CloseAndStop(connection);
    }
}

void TripRead(uv_stream_t* stream, ssize_t count, const uv_buf_t* buffer) {
    Connection& connection = Of(reinterpret_cast<uv_handle_t*>(stream));
    if (count < 0) {
        connection.failure = "the echo ended";
        CloseAndStop(connection);
        return;
    }
    EchoChecker& checker = *connection.checker;
    if (checker.Take({buffer->base, static_cast<std::size_t>(count)}) && !checker.Done()) {
        Send(connection);
    }
    // Asked apart from the send above, so that a failed check, after which nothing more is sent,
    // still closes the handle and lets uv_run return.
    if (checker.Done() || checker.Failed()) {
        CloseAndStop(connection);
    }
}

Outcome Bulk(std::uint16_t port, std::uint64_t volume) {
    uv_loop_t loop;
    uv_loop_init(&loop);
    Connection connection;
    connection.buffer.resize(ReadSize);
    // Taken before connecting, so setting up the connection is part of the measured time.
    const auto start = Clock::now();
    Open(connection, &loop, port, [](uv_connect_t* request, int status) {
        Connection& c = *static_cast<Connection*>(request->data);
        if (status != 0) {
            c.failure = uv_strerror(status);
            CloseAndStop(c);
            return;
        }
        uv_read_start(reinterpret_cast<uv_stream_t*>(&c.handle), Allocate, BulkRead);
    });
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
    return BulkOutcome(connection.received, volume, start, connection.failure);
}

Outcome Trips(std::uint16_t port, int count) {
    uv_loop_t loop;
    uv_loop_init(&loop);
    EchoChecker checker(count);
    Connection connection;
    connection.buffer.resize(4096);
    connection.checker = &checker;
    Open(connection, &loop, port, [](uv_connect_t* request, int status) {
        Connection& c = *static_cast<Connection*>(request->data);
        if (status != 0) {
            c.failure = uv_strerror(status);
            CloseAndStop(c);
            return;
        }
        // Counter and clock start here, before the first send, so setting up the connection is in
        // neither.
        c.counter.emplace();
        c.start = Clock::now();
        uv_read_start(reinterpret_cast<uv_stream_t*>(&c.handle), Allocate, TripRead);
        Send(c);
    });
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
    return TripsOutcome(checker, connection.start, connection.counter, connection.failure);
}

struct CycleState {
    uv_loop_t* loop = nullptr;
    std::uint16_t port = 0;
    int remaining = 0;
    std::unique_ptr<Connection> connection;
    std::string failure;
};

void StartCycle(CycleState& state);

// Finds the state through the loop, as the handle lies inside the connection that reset() frees;
// libuv allows that from the close callback on. With remaining at 3, three calls leave 2, 1 and 0,
// and the first two start another cycle.
void EndCycle(uv_handle_t* handle) {
    auto* state = static_cast<CycleState*>(handle->loop->data);
    state->connection.reset();
    if (--state->remaining > 0 && state->failure.empty()) {
        StartCycle(*state);
    }
}

void StartCycle(CycleState& state) {
    state.connection = std::make_unique<Connection>();
    Open(*state.connection, state.loop, state.port, [](uv_connect_t* request, int status) {
        Connection& c = *static_cast<Connection*>(request->data);
        if (status != 0) {
            // Kept in the state because EndCycle frees the connection; a text here also stops
            // EndCycle from starting another cycle.
            static_cast<CycleState*>(c.loop->data)->failure = uv_strerror(status);
        }
        // A reset, as the component closes.
        uv_tcp_close_reset(&c.handle, EndCycle);
    });
}

Outcome Cycles(std::uint16_t port, int count) {
    uv_loop_t loop;
    uv_loop_init(&loop);
    CycleState state{&loop, port, count, nullptr, {}};
    loop.data = &state;
    const SyscallCounter counter;
    const auto start = Clock::now();
    StartCycle(state);
    uv_run(&loop, UV_RUN_DEFAULT);
    const double seconds = Seconds(start);
    std::optional<double> perCycle;
    if (const auto calls = counter.Count()) {
        perCycle = static_cast<double>(*calls) / count;
    }
    uv_loop_close(&loop);
    return {(count - state.remaining) / seconds, perCycle, state.failure};
}

// As lean as a libuv user would keep an idle connection: its handle and its
// connect request.
struct IdleConnection {
    uv_tcp_t handle{};
    uv_connect_t request{};
    bool connected = false;
};

void Idle(std::uint16_t port, int count, const std::function<void()>& whileConnected) {
    uv_loop_t loop;
    uv_loop_init(&loop);
    int connected = 0;
    loop.data = &connected;
    const sockaddr_in address = Address(port);
    std::vector<std::unique_ptr<IdleConnection>> connections;
    for (int i = 0; i < count; ++i) {
        auto& connection = connections.emplace_back(std::make_unique<IdleConnection>());
        uv_tcp_init(&loop, &connection->handle);
        connection->request.data = connection.get();
        uv_tcp_connect(&connection->request, &connection->handle, reinterpret_cast<const sockaddr*>(&address),
                       [](uv_connect_t* request, int status) {
                           // Failed attempts are counted too, or the wait below would go on for
                           // them; the flag tells them apart. With 3 clients and one refused, the
                           // count reaches 3 but `all` turns false.
                           static_cast<IdleConnection*>(request->data)->connected = status == 0;
                           ++*static_cast<int*>(request->handle->loop->data);
                       });
    }
    while (connected < count && uv_run(&loop, UV_RUN_ONCE) != 0) {
    }
    bool all = connected == count;
    for (const auto& connection : connections) {
        all = all && connection->connected;
    }
    if (all) {
        whileConnected();
    }
    for (auto& connection : connections) {
        uv_close(reinterpret_cast<uv_handle_t*>(&connection->handle), nullptr);
    }
    // The vector frees the handles on return or throw, so this run has to finish their closes
    // first; that is why the throw comes last.
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
    if (!all) {
        throw std::runtime_error("libuv: idle clients did not all connect");
    }
}

}  // namespace

Contender LibuvContender() {
    return {"libuv", false, true, Bulk, Trips, Cycles, Idle};
}

}  // namespace kestrune::bench
