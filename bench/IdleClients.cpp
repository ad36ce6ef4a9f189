#include "bench/IdleClients.h"

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ClientPaths.h"
#include "bench/LoopbackServer.h"
#include "bench/MessagePump.h"
#include "net/NetworkTCP.h"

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

}  // namespace

IdleClientsMemory MeasureIdleClients(const Contender& contender, int count) {
    // Declared before the server, whose thread fills it, so that it outlives it.
    std::vector<UniqueFd> accepted;
    accepted.reserve(static_cast<std::size_t>(count));
    const LoopbackServer server([&accepted](UniqueFd connection) { accepted.push_back(std::move(connection)); });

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

void ConnectIdleClients(std::uint16_t port, int count, const std::function<void()>& whileConnected) {
    std::vector<ComponentPtr<TSimpleTCPClient>> clients;
    clients.reserve(static_cast<std::size_t>(count));
    int connected = 0;
    std::string failure;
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
