// SPDX-License-Identifier: MIT
#include "platform/messages/AbandonedWatches.h"

#include <unordered_map>
#include <utility>

namespace kestrune {
namespace {

// Maps the id of each open registry to its list of abandoned tokens, so that a thread holding only
// a token can find where to leave it. Open adds an entry, Close removes it, and Abandon looks it
// up and appends. The directory's mutex guards the map alone; each list has its own lock for its
// tokens.
struct Directory {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, std::shared_ptr<AbandonedWatches>> open;
};

Directory& TheDirectory() {
    static Directory directory;
    return directory;
}

}  // namespace

std::shared_ptr<AbandonedWatches> AbandonedWatches::Open(std::uint64_t registry) {
    auto list = std::make_shared<AbandonedWatches>();
    Directory& directory = TheDirectory();
    const std::lock_guard lock(directory.mutex);
    directory.open.emplace(registry, list);
    return list;
}

void AbandonedWatches::Close(std::uint64_t registry) {
    Directory& directory = TheDirectory();
    const std::lock_guard lock(directory.mutex);
    directory.open.erase(registry);
}

void AbandonedWatches::Abandon(std::uint64_t token) {
    std::shared_ptr<AbandonedWatches> list;
    {
        Directory& directory = TheDirectory();
        const std::lock_guard lock(directory.mutex);
        // The id is the token shifted right by 40 bits, so (3 << 40) + 7 belongs to registry 3.
        const auto found = directory.open.find(RegistryOf(token));
        if (found == directory.open.end()) {
            return;
        }
        // The shared pointer keeps the list alive if Close erases its entry once the directory is
        // unlocked.
        list = found->second;
    }
    // Waits for a report in progress; the directory is not held meanwhile,
    // so that other loops may open and close.
    const std::lock_guard lock(list->mutex_);
    list->tokens_.push_back(token);
}

std::vector<std::uint64_t> AbandonedWatches::Take() {
    std::vector<std::uint64_t> taken;
    taken.swap(tokens_);
    return taken;
}

}  // namespace kestrune
