// SPDX-License-Identifier: MIT
// A TSimpleTCPClient driven by a libuv loop: the loop watches the message
// loop's descriptor and dispatches what is due when it turns readable. The
// peer is a libuv echo server on the same loop, at a free port on 127.0.0.1;
// the client sends a line, and the program ends when the echo is back
// (exit code 0) or after five seconds (1).

#include <uv.h>

#include <cstdio>
#include <string>

#include <kestrune/messages/OutsideLoop.h>
#include <kestrune/net/SimpleTCPClient.h>

namespace {

constexpr std::uint64_t WatchdogMs = 5000;
const std::string Line = "hello through libuv\n";

// The thread's message loop, folded into a libuv loop.
class LibuvMessageLoop {
public:
    explicit LibuvMessageLoop(uv_loop_t* loop) {
        kestrune::ReceiveThroughReadinessOnly();
        uv_poll_init(loop, &poll_, kestrune::MessageLoopFd());
        poll_.data = this;
        uv_poll_start(&poll_, UV_READABLE,
                      [](uv_poll_t* handle, int, int) { static_cast<LibuvMessageLoop*>(handle->data)->Turn(); });
        uv_timer_init(loop, &again_);
        again_.data = this;
    }
    // Handles close on a later turn of the loop: the caller runs it once more.
    void Close() {
        uv_close(reinterpret_cast<uv_handle_t*>(&poll_), nullptr);
        uv_close(reinterpret_cast<uv_handle_t*>(&again_), nullptr);
    }

private:
    void Turn() {
        const kestrune::DueMessages done = kestrune::DispatchDueMessages();
        if (done.quit) {
            uv_stop(poll_.loop);
            return;
        }
        // Work that the descriptor does not show: another turn, after the
        // loop's other callbacks.
        if (kestrune::MessageLoopTimeout() == 0) {
            uv_timer_start(
                &again_, [](uv_timer_t* handle) { static_cast<LibuvMessageLoop*>(handle->data)->Turn(); }, 0, 0);
        }
    }

    uv_poll_t poll_{};
    uv_timer_t again_{};
};

// One echoing connection at a time, enough for the example.
struct EchoServer {
    uv_tcp_t listener{};
    uv_tcp_t connection{};

    std::uint16_t Start(uv_loop_t* loop) {
        uv_tcp_init(loop, &listener);
        sockaddr_in address{};
        uv_ip4_addr("127.0.0.1", 0, &address);
        uv_tcp_bind(&listener, reinterpret_cast<const sockaddr*>(&address), 0);
        listener.data = this;
        uv_listen(reinterpret_cast<uv_stream_t*>(&listener), 1, [](uv_stream_t* server, int) {
            auto* self = static_cast<EchoServer*>(server->data);
            uv_tcp_init(server->loop, &self->connection);
            uv_accept(server, reinterpret_cast<uv_stream_t*>(&self->connection));
            uv_read_start(
                reinterpret_cast<uv_stream_t*>(&self->connection),
                [](uv_handle_t*, std::size_t size, uv_buf_t* buffer) {
                    *buffer = uv_buf_init(new char[size], static_cast<unsigned>(size));
                },
                [](uv_stream_t* stream, ssize_t got, const uv_buf_t* buffer) {
                    if (got > 0) {
                        auto* request = new uv_write_t;
                        request->data = buffer->base;
                        const uv_buf_t echo = uv_buf_init(buffer->base, static_cast<unsigned>(got));
                        uv_write(request, stream, &echo, 1, [](uv_write_t* done, int) {
                            delete[] static_cast<char*>(done->data);
                            delete done;
                        });
                        return;
                    }
                    delete[] buffer->base;
                });
        });
        int length = sizeof address;
        uv_tcp_getsockname(&listener, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
};

}  // namespace

int main() {
    uv_loop_t* loop = uv_default_loop();
    LibuvMessageLoop messages(loop);
    EchoServer server;
    const std::uint16_t port = server.Start(loop);

    std::string echoed;
    const auto client = kestrune::MakeComponent<kestrune::TSimpleTCPClient>();
    client->OnConnected = [&](kestrune::TObject*) {
        client->SendBuf(Line.data(), static_cast<int>(Line.size()));
    };
    client->OnRead = [&](kestrune::TObject*, kestrune::TStream* stream) {
        std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
        stream->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        echoed += bytes;
        if (echoed == Line) {
            uv_stop(loop);
        }
    };
    client->SetHost("127.0.0.1");
    client->SetPort(port);
    client->SetConnected(true);

    uv_timer_t watchdog{};
    uv_timer_init(loop, &watchdog);
    uv_timer_start(
        &watchdog, [](uv_timer_t* timer) { uv_stop(timer->loop); }, WatchdogMs, 0);
    uv_run(loop, UV_RUN_DEFAULT);

    client->SetConnected(false);
    messages.Close();
    uv_close(reinterpret_cast<uv_handle_t*>(&watchdog), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&server.listener), nullptr);
    if (uv_is_active(reinterpret_cast<uv_handle_t*>(&server.connection)) != 0) {
        uv_close(reinterpret_cast<uv_handle_t*>(&server.connection), nullptr);
    }
    uv_run(loop, UV_RUN_DEFAULT);
    std::printf("%s", echoed.c_str());
    return echoed == Line ? 0 : 1;
}
