// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The periods between a client's reconnection attempts: a base period that
/// doubles with each failure in a row up to a cap, each period drawn at random
/// within a share of itself, so that many clients that lost the same server do
/// not all come back in the same instant.

#include <kestrune/Export.h>

#include <cstdint>

namespace kestrune {

/// The retry schedule of one client.
///
/// \linkswith{net}
///
/// It counts the failures in a row (failed attempts, and connections that
/// were lost too soon to count as a success) and answers the period before the
/// next attempt. With no cap and no jitter every period is the base asked for,
/// whatever the count. The generator is the component's own, so that one
/// seed gives one sequence however many other components draw.
class KESTRUNE_API ReconnectSchedule {
public:
    /// \param seed the generator's seed; the same seed gives the same periods.
    explicit ReconnectSchedule(std::uint32_t seed);

    /// The most any period grows to by doubling; 0 keeps every period at its
    /// base. A cap below a base holds that base.
    /// \return milliseconds.
    std::int32_t MaxIntervalMs() const { return maxIntervalMs_; }
    /// \param value see MaxIntervalMs(); negative values count as 0.
    void SetMaxIntervalMs(std::int32_t value);
    /// How far each period may lie from its doubled base, in percent of it.
    /// \return percent, 0..100.
    std::int32_t JitterPercent() const { return jitterPercent_; }
    /// \param value see JitterPercent(); clamped to 0..100.
    void SetJitterPercent(std::int32_t value);
    /// Starts the generator again from `seed`.
    /// \param seed the seed; the same seed gives the same periods.
    void Seed(std::uint32_t seed) { state_ = seed; }

    /// Counts one more failure in a row and answers the period before the
    /// attempt that follows it.
    /// \param baseMs the period of the first retry in a row (0: at once).
    /// \return milliseconds, 0 meaning at once.
    std::int32_t NextDelayMs(std::int32_t baseMs);
    /// The period before the next attempt without counting a failure: the
    /// first period of a row when none has failed yet.
    /// \param baseMs the period of the first retry in a row (0: at once).
    /// \return milliseconds, 0 meaning at once.
    std::int32_t DelayMs(std::int32_t baseMs);
    /// The failures in a row so far.
    /// \return the count, 0 after Reset().
    std::int32_t Failures() const { return failures_; }
    /// A success: the next failure starts the doubling again from its base.
    void Reset() { failures_ = 0; }

    /// The period after `failures` failures in a row (1 for the first), before
    /// the jitter: baseMs doubled failures - 1 times, capped.
    /// \param baseMs the period of the first retry in a row (0: at once).
    /// \param failures the failures in a row, 1 or more.
    /// \return milliseconds.
    std::int32_t DoubledMs(std::int32_t baseMs, std::int32_t failures) const;

private:
    // The next number of a small, fast generator (splitmix32), written out so
    // that a seed gives the same periods with every compiler and library.
    std::uint32_t NextRandom();
    // `periodMs` moved uniformly within plus or minus the jitter's share.
    std::int32_t Jittered(std::int32_t periodMs);

    std::uint32_t state_;
    std::int32_t maxIntervalMs_ = 0;
    std::int32_t jitterPercent_ = 0;
    std::int32_t failures_ = 0;
};

}  // namespace kestrune
