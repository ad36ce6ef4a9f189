// SPDX-License-Identifier: MIT
#include "bench/Socks5Proxy.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// POSIX leaves this declaration to the program; the proxy is started with this process's
// environment.
extern char** environ;

namespace kestrune::bench {

namespace {

constexpr const char* kMicrosocks = "/usr/bin/microsocks";

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port that was free a moment ago.
std::uint16_t FreePort() {
    // Binding to port 0 lets the kernel choose, and `getsockname` reads the choice back. The
    // socket is closed again so that the proxy can bind the port. The result is 0 if either call
    // fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Probes by connecting and closing at once; on loopback the attempt is refused until something
// listens on the port.
bool Accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

Socks5Proxy::Socks5Proxy() {
    if (::access(kMicrosocks, X_OK) != 0) {
        return;
    }
    const std::uint16_t port = FreePort();
    // `posix_spawn` takes an array of non-const `char*`, so each argument lives in a std::string
    // of its own, which must last until the call returns.
    std::string portText = std::to_string(port);
    std::string program = kMicrosocks;
    std::string listen = "-i";
    std::string loopback = "127.0.0.1";
    std::string portOption = "-p";
    char* arguments[] = {program.data(), listen.data(), loopback.data(), portOption.data(), portText.data(), nullptr};
    if (::posix_spawn(&pid_, kMicrosocks, nullptr, nullptr, arguments, environ) != 0) {
        // `pid_` may hold anything after a failed spawn; -1 keeps the destructor from signalling
        // it.
        pid_ = -1;
        return;
    }
    // Polls every 10 ms for up to 5 seconds. `port_` is set only once the proxy accepts; on a
    // timeout Port() stays 0, but `pid_` is kept so that the destructor still ends the child.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(port)) {
            port_ = port;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Socks5Proxy::~Socks5Proxy() {
    // The guard matters: `kill` with -1 would signal every process this one may signal. `waitpid`
    // then reaps the child, so no zombie stays behind.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace kestrune::bench
