// SPDX-License-Identifier: MIT
#pragma once
// Tokens that tell the loop which registration an epoll event belongs to.
// The loop's own descriptors have fixed tokens; every watch gets a fresh one
// that is never handed out again.

#include <cstdint>

namespace kestrune::PollToken {

inline constexpr std::uint64_t Wakeup = 1;
inline constexpr std::uint64_t Timer = 2;
// Completions of the loop's ring: the epoll set became readable, and a
// cancellation's own completion, which nobody waits for.
inline constexpr std::uint64_t EpollReady = 3;
inline constexpr std::uint64_t Cancelled = 4;
inline constexpr std::uint64_t FirstWatch = 16;

}  // namespace kestrune::PollToken
