// SPDX-License-Identifier: MIT
#pragma once
// Watches whose owners were destroyed on a thread other than their loop's.
// Such an owner cannot reach its loop's registry; it leaves its watch's token
// here, and the loop removes the watch before it next reports anything.
//
// A token carries its registry's id in its high bits, so that tokens left for
// a registry that is gone are dropped with it.

#include <atomic>
#include <cstdint>
#include <vector>

namespace kestrune::AbandonedWatches {

inline constexpr unsigned kRegistryShift = 40;

inline constexpr std::uint64_t RegistryOf(std::uint64_t token) {
    return token >> kRegistryShift;
}

void RegistryOpened(std::uint64_t registry);
// Drops what was left for the registry.
void RegistryClosed(std::uint64_t registry);

// From any thread. Nothing is kept for a registry that is already closed.
void Abandon(std::uint64_t token);

// Whether any token is left at all: one load on the loop's every report,
// while the list is empty, as it nearly always is.
inline std::atomic<bool> anyLeft{false};
inline bool AnyLeft() {
    return anyLeft.load(std::memory_order_acquire);
}
// The tokens left for `registry`, taken out of the list.
std::vector<std::uint64_t> TakeFor(std::uint64_t registry);

}  // namespace kestrune::AbandonedWatches
