// SPDX-License-Identifier: MIT
// A program outside the project: connects a TSimpleTCPClient to a local
// listener and ends when the connection is reported.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <kestrune/application/Application.h>
#include <kestrune/net/NetworkTCP.h>

// Connects a client component to a listening socket in the same process and turns the outcome into
// the exit code, 0 when connected and 1 otherwise. The kernel picks the port, which getsockname
// reads back for the client. Nobody calls accept, because the kernel completes the handshake for a
// listening socket by itself. Either handler ends the application's loop, so Run returns on
// success and on error.
int main() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;

    const std::uint16_t port = ntohs(address.sin_port);

    using kestrune::Application;
    using kestrune::TObject;
    auto client = kestrune::MakeComponent<kestrune::TSimpleTCPClient>();
    bool connected = false;
    client->OnConnected = [&](TObject*) {
        connected = true;
        Application().Terminate();
    };
    client->OnError = [&](TObject*, int, int code, const std::string& text) {
        std::fprintf(stderr, "error %d %s\n", code, text.c_str());
        Application().Terminate();
    };
    client->SetHost("127.0.0.1");
    client->SetPort(port);
    client->SetConnected(true);
    Application().Run();
    // Freed by hand because connected is declared later and would otherwise go out of scope first,
    // while the handlers still refer to it.
    client.reset();
    ::close(listener);
    std::puts(connected ? "connected" : "not connected");
    return connected ? 0 : 1;
}
