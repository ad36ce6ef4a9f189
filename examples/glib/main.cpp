// SPDX-License-Identifier: MIT
// A TSimpleTCPClient inside a GLib program, through the GLib adapter. The
// peer echoes on the same main loop, at a free port on 127.0.0.1, on plain
// sockets watched with g_unix_fd_add; the client sends a line, and the
// program ends when the echo is back (exit code 0) or after five seconds (1).

#include <arpa/inet.h>
#include <glib-unix.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include <kestrune/adapters/GLibMessageLoop.h>
#include <kestrune/net/SimpleTCPClient.h>

namespace {

// Sends one line through the client and waits for its echo, with client, adapter and server all
// served by one GLib main loop on one thread. The server must listen before the client connects,
// and its callbacks run only while the main loop does. Either the complete echo or the timeout
// quits the loop, and exitCode tells which.
const std::string Line = "hello through GLib\n";

// Echoes one connection, enough for the example.
struct EchoServer {
    int listener = -1;
    int connection = -1;

    // Leaves the port at 0 so that the system picks a free one, then reads it back with
    // getsockname. The watch keeps `this`, so the server must stay in place while the main loop
    // runs.
    std::uint16_t Start() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        g_unix_fd_add(listener, G_IO_IN, &EchoServer::Accept, this);
        return ntohs(address.sin_port);
    }
    ~EchoServer() {
        ::close(connection);
        ::close(listener);
    }

    static gboolean Accept(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<EchoServer*>(data);
        self->connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        g_unix_fd_add(self->connection, G_IO_IN, &EchoServer::Echo, self);
        // Removes the listener's watch, so no second connection is accepted and `connection` is
        // not overwritten.
        return G_SOURCE_REMOVE;
    }

    static gboolean Echo(gint fd, GIOCondition, gpointer) {
        std::array<char, 4096> buffer{};
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        // 0 is the client's close and a negative value an error; either way the watch goes, as a
        // closed peer would keep the descriptor readable and the callback running.
        if (got <= 0) {
            return G_SOURCE_REMOVE;
        }
        ::send(fd, buffer.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL);
        return G_SOURCE_CONTINUE;
    }
};

}  // namespace

int main() {
    GMainLoop* mainLoop = g_main_loop_new(nullptr, FALSE);
    int exitCode = 1;
    {
        // The inner scope destroys client, server and adapter, the adapter last, before the main
        // loop is released below.
        const kestrune::GLibMessageLoop messages;
        EchoServer server;
        const std::uint16_t port = server.Start();

        std::string echoed;
        const auto client = kestrune::MakeComponent<kestrune::TSimpleTCPClient>();
        client->OnConnected = [&](kestrune::TObject*) {
            client->SendBuf(Line.data(), static_cast<int>(Line.size()));
        };
        client->OnRead = [&](kestrune::TObject*, kestrune::TStream* stream) {
            std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
            stream->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            // The echo may come in pieces, such as 9 bytes and then 10 of the 19, so they are
            // gathered until the line is whole.
            echoed += bytes;
            if (echoed == Line) {
                exitCode = 0;
                g_main_loop_quit(mainLoop);
            }
        };
        client->SetHost("127.0.0.1");
        client->SetPort(port);
        client->SetConnected(true);

        // Leaves exitCode at 1, so a missing or incomplete echo is reported as a failure.
        g_timeout_add(
            5000,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            mainLoop);
        g_main_loop_run(mainLoop);
        client->SetConnected(false);
        std::printf("%s", echoed.c_str());
    }
    g_main_loop_unref(mainLoop);
    return exitCode;
}
