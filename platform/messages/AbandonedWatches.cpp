// SPDX-License-Identifier: MIT
#include "platform/messages/AbandonedWatches.h"

#include <algorithm>
#include <mutex>

namespace kestrune::AbandonedWatches {
namespace {

struct List {
    std::mutex mutex;
    std::vector<std::uint64_t> openRegistries;
    std::vector<std::uint64_t> tokens;

    void Drop(std::uint64_t registry) {
        std::erase_if(tokens, [&](std::uint64_t token) { return RegistryOf(token) == registry; });
        anyLeft.store(!tokens.empty(), std::memory_order_release);
    }
};

List& TheList() {
    static List list;
    return list;
}

}  // namespace

void RegistryOpened(std::uint64_t registry) {
    List& list = TheList();
    const std::lock_guard lock(list.mutex);
    list.openRegistries.push_back(registry);
}

void RegistryClosed(std::uint64_t registry) {
    List& list = TheList();
    const std::lock_guard lock(list.mutex);
    std::erase(list.openRegistries, registry);
    list.Drop(registry);
}

void Abandon(std::uint64_t token) {
    List& list = TheList();
    const std::lock_guard lock(list.mutex);
    if (std::find(list.openRegistries.begin(), list.openRegistries.end(), RegistryOf(token)) ==
        list.openRegistries.end()) {
        return;
    }
    list.tokens.push_back(token);
    anyLeft.store(true, std::memory_order_release);
}

std::vector<std::uint64_t> TakeFor(std::uint64_t registry) {
    List& list = TheList();
    std::vector<std::uint64_t> taken;
    const std::lock_guard lock(list.mutex);
    std::copy_if(list.tokens.begin(), list.tokens.end(), std::back_inserter(taken),
                 [&](std::uint64_t token) { return RegistryOf(token) == registry; });
    if (!taken.empty()) {
        list.Drop(registry);
    }
    return taken;
}

}  // namespace kestrune::AbandonedWatches
