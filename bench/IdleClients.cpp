// SPDX-License-Identifier: MIT
#include "bench/IdleClients.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <kestrune/net/NetworkTCP.h>
#include "bench/ClientPaths.h"
#include "bench/MessagePump.h"
#include "platform/messages/UniqueFd.h"

namespace kestrune::bench {

namespace {

std::int64_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stoll(line.substr(6));
        }
    }
    throw std::runtime_error("no VmRSS in /proc/self/status");
}

// A server in a child process that accepts connections and keeps them open
// until it is killed: the accepted descriptors count against its own limit,
// not the clients', and its memory is not in the clients' figure.
class KeepingServer {
public:
    explicit KeepingServer(const AcceptedConnection& serve) {
        UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        socklen_t length = sizeof address;
        if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener.Get(), SOMAXCONN) != 0 ||
            ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("idle clients: no listening socket");
        }
        // In network byte order: big-endian.
        const auto* port = reinterpret_cast<const unsigned char*>(&address.sin_port);
        port_ = static_cast<std::uint16_t>(port[0] << 8 | port[1]);
        child_ = ::fork();
        if (child_ < 0) {
            throw std::runtime_error("idle clients: fork failed");
        }
        if (child_ == 0) {
            for (;;) {
                // Kept open until the process ends; failures (a full table) only wait.
                const int accepted = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0) {
                    ::usleep(1000);
                } else if (serve) {
                    serve(accepted);
                }
            }
        }
    }
    ~KeepingServer() {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    KeepingServer(const KeepingServer&) = delete;
    KeepingServer& operator=(const KeepingServer&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    std::uint16_t port_ = 0;
    pid_t child_ = -1;
};

}  // namespace

IdleClientsMemory MeasureIdleClients(const Contender& contender, int count, const AcceptedConnection& serve) {
    const KeepingServer server(serve);

    // Memory that earlier work freed but the allocator kept would hide part
    // of what the clients take.
    ::malloc_trim(0);
    IdleClientsMemory result;
    result.clients = count;
    result.rssBeforeKiB = ResidentKiB();
    contender.idle(server.Port(), count, [&] { result.rssAfterKiB = ResidentKiB(); });
    if (result.rssAfterKiB == 0) {
        throw std::runtime_error(contender.name + ": idle clients did not all connect");
    }
    return result;
}

void ConnectIdleClients(std::uint16_t port, int count, const std::function<void()>& whileConnected,
                        const std::string& tlsCaFile) {
    // Before the clients, which refer to it until they are gone.
    std::string failure;
    std::vector<ComponentPtr<TSimpleTCPClient>> clients;
    clients.reserve(static_cast<std::size_t>(count));
    int connected = 0;
    for (int i = 0; i < count; ++i) {
        auto& client = clients.emplace_back(MakeComponent<TSimpleTCPClient>());
        client->OnConnected = [&connected](TObject*) {
            ++connected;
        };
        client->OnError = [&failure](TObject*, int, int, const std::string& text) {
            failure = text;
        };
        client->SetHost("127.0.0.1");
        client->SetPort(port);
        UseTls(*client, tlsCaFile, failure);
        client->SetConnected(true);
    }
    const bool finished =
        PumpMessagesUntil([&] { return connected == count || !failure.empty(); }, std::chrono::seconds(60));
    if (!failure.empty() || !finished) {
        throw std::runtime_error("idle clients: " + (failure.empty() ? std::string("not all connected") : failure));
    }
    whileConnected();
}

}  // namespace kestrune::bench
