// SPDX-License-Identifier: MIT
#pragma once
// Watches whose owners were destroyed on a thread other than their loop's.
// Such an owner cannot reach its loop's registry; it leaves its watch's token
// in that registry's list here, and the loop removes the watch before it next
// reports anything.
//
// The loop holds its list's lock while it reports to a watch, and leaving a
// token takes the same lock: an owner destroyed on another thread waits until
// a report that may be running on it is over, and gets none after it has
// left. (So a watch's callback must not destroy a watch of another thread's
// loop, whose callback might be waiting for this one's loop in turn.)
//
// A token carries its registry's id in its high bits, so that the list can be
// found from the token alone, and tokens left for a registry that is gone are
// dropped with it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrune {

class AbandonedWatches {
public:
    static constexpr unsigned kRegistryShift = 40;
    static constexpr std::uint64_t RegistryOf(std::uint64_t token) { return token >> kRegistryShift; }

    // The list of registry `registry`, which other threads find until Close.
    static std::shared_ptr<AbandonedWatches> Open(std::uint64_t registry);
    static void Close(std::uint64_t registry);

    // From any thread. Nothing is kept for a registry that is already closed.
    static void Abandon(std::uint64_t token);

    // Held by the loop while it reports to a watch; a report nested in
    // another takes it again.
    std::unique_lock<std::recursive_mutex> Reporting() { return std::unique_lock(mutex_); }
    // With Reporting held: whether any token was left, and the tokens left
    // since the last call.
    bool AnyLeft() const { return !tokens_.empty(); }
    std::vector<std::uint64_t> Take();

    AbandonedWatches() = default;
    AbandonedWatches(const AbandonedWatches&) = delete;
    AbandonedWatches& operator=(const AbandonedWatches&) = delete;

private:
    std::recursive_mutex mutex_;
    std::vector<std::uint64_t> tokens_;
};

}  // namespace kestrune
