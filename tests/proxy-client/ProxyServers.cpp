// SPDX-License-Identifier: MIT
#include "tests/proxy-client/ProxyServers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/LoopbackListener.h"

namespace kestrune::testing {

namespace {

const char* ProgramOf(ProxyServer server) {
    switch (server) {
    case ProxyServer::Dante:
        return "/usr/sbin/danted";
    case ProxyServer::Microsocks:
        return "/usr/bin/microsocks";
    case ProxyServer::Tinyproxy:
        return "/usr/bin/tinyproxy";
    }
    return "";
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string DanteConfiguration(std::uint16_t port, const std::string& folder) {
    std::string text = "logoutput: " + folder +
                       "/danted.log\n"
                       "internal: 127.0.0.1 port = " +
                       std::to_string(port) +
                       "\n"
                       "external: 127.0.0.1\n"
                       "clientmethod: none\n"
                       "socksmethod: none\n";
    // As root it must be told whom to run as; as anyone else it runs as them.
    if (::geteuid() == 0) {
        text += "user.privileged: root\nuser.unprivileged: nobody\n";
    }
    text +=
        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
        "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
    return text;
}

std::string TinyproxyConfiguration(std::uint16_t port, const std::string& user, const std::string& password,
                                   const std::vector<std::uint16_t>& connectPorts) {
    std::string text = "Port " + std::to_string(port) +
                       "\n"
                       "Listen 127.0.0.1\n"
                       "Timeout 30\n"
                       "MaxClients 50\n"
                       "Allow 127.0.0.1\n"
                       // It logs to its standard error, which nobody reads:
                       // only what would stop it.
                       "LogLevel Critical\n";
    if (::geteuid() == 0) {
        text += "User nobody\nGroup nogroup\n";
    }
    if (!user.empty()) {
        text += "BasicAuth " + user + " " + password + "\n";
    }
    for (const std::uint16_t connectPort : connectPorts) {
        text += "ConnectPort " + std::to_string(connectPort) + "\n";
    }
    return text;
}

}  // namespace

const char* ProxyServerName(ProxyServer server) {
    switch (server) {
    case ProxyServer::Dante:
        return "dante";
    case ProxyServer::Microsocks:
        return "microsocks";
    case ProxyServer::Tinyproxy:
        return "tinyproxy";
    }
    return "?";
}

bool ProxyServerAvailable(ProxyServer server) {
    return ::access(ProgramOf(server), X_OK) == 0;
}

bool AcceptsOnLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

ProxyProcess::ProxyProcess(ProxyServer server, const std::string& folder, const std::string& user,
                           const std::string& password, const std::vector<std::uint16_t>& connectPorts) {
    port_ = UnusedLoopbackPort();
    const std::string program = ProgramOf(server);
    switch (server) {
    case ProxyServer::Dante: {
        const std::string configuration = folder + "/danted.conf";
        WriteFile(configuration, DanteConfiguration(port_, folder));
        process_ = std::make_unique<ChildProcess>(program, std::vector<std::string>{"-f", configuration, "-N", "1"});
        break;
    }
    case ProxyServer::Microsocks: {
        std::vector<std::string> arguments{"-i", "127.0.0.1", "-p", std::to_string(port_)};
        if (!user.empty()) {
            arguments.insert(arguments.end(), {"-u", user, "-P", password});
        }
        process_ = std::make_unique<ChildProcess>(program, arguments);
        break;
    }
    case ProxyServer::Tinyproxy: {
        const std::string configuration = folder + "/tinyproxy.conf";
        WriteFile(configuration, TinyproxyConfiguration(port_, user, password, connectPorts));
        process_ = std::make_unique<ChildProcess>(program, std::vector<std::string>{"-d", "-c", configuration});
        break;
    }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!AcceptsOnLoopback(port_)) {
        if (std::chrono::steady_clock::now() > deadline || process_->WaitForExit(std::chrono::milliseconds(0))) {
            throw std::runtime_error(std::string(ProxyServerName(server)) + " did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace kestrune::testing
