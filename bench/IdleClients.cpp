#include "bench/IdleClients.h"

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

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

IdleClientsMemory MeasureIdleClients(int count) {
    // Declared before the server, whose thread fills it, so that it outlives it.
    std::vector<UniqueFd> accepted;
    accepted.reserve(static_cast<std::size_t>(count));
    const LoopbackServer server([&accepted](UniqueFd connection) { accepted.push_back(std::move(connection)); });

    std::vector<ComponentPtr<TSimpleTCPClient>> clients;
    clients.reserve(static_cast<std::size_t>(count));
    int connected = 0;
    std::string failure;

    // Memory that earlier work freed but the allocator kept would hide part
    // of what the clients take.
    ::malloc_trim(0);
    IdleClientsMemory result;
    result.clients = count;
    result.rssBeforeKiB = ResidentKiB();
    for (int i = 0; i < count; ++i) {
        auto& client = clients.emplace_back(MakeComponent<TSimpleTCPClient>());
        client->OnConnected = [&connected](TObject*) {
            ++connected;
        };
        client->OnError = [&failure](TObject*, int, int, const std::string& text) {
            failure = text;
        };
        client->SetHost("127.0.0.1");
        client->SetPort(server.Port());
        client->SetConnected(true);
    }
    const bool finished =
        PumpMessagesUntil([&] { return connected == count || !failure.empty(); }, std::chrono::seconds(30));
    result.rssAfterKiB = ResidentKiB();
    if (!failure.empty()) {
        throw std::runtime_error("idle clients: " + failure);
    }
    if (!finished) {
        throw std::runtime_error("idle clients: not all connected in time");
    }
    clients.clear();
    return result;
}

}  // namespace kestrune::bench
