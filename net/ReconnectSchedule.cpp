// SPDX-License-Identifier: MIT
#include <kestrune/net/ReconnectSchedule.h>

#include <algorithm>
#include <limits>

namespace kestrune {

ReconnectSchedule::ReconnectSchedule(std::uint32_t seed) : state_(seed) {}

void ReconnectSchedule::SetMaxIntervalMs(std::int32_t value) {
    maxIntervalMs_ = std::max(value, 0);
}

void ReconnectSchedule::SetJitterPercent(std::int32_t value) {
    jitterPercent_ = std::clamp(value, 0, 100);
}

std::int32_t ReconnectSchedule::NextDelayMs(std::int32_t baseMs) {
    if (failures_ < std::numeric_limits<std::int32_t>::max()) {
        ++failures_;
    }
    return DelayMs(baseMs);
}

std::int32_t ReconnectSchedule::DelayMs(std::int32_t baseMs) {
    return Jittered(DoubledMs(baseMs, std::max(failures_, 1)));
}

std::int32_t ReconnectSchedule::DoubledMs(std::int32_t baseMs, std::int32_t failures) const {
    if (baseMs <= 0 || maxIntervalMs_ == 0) {
        return std::max(baseMs, 0);
    }
    const std::int64_t cap = std::max(maxIntervalMs_, baseMs);
    std::int64_t period = baseMs;
    // Stops doubling at the cap, so that the count of failures can grow
    // without bound.
    for (std::int32_t doubling = 1; doubling < failures && period < cap; ++doubling) {
        period *= 2;
    }
    return static_cast<std::int32_t>(std::min(period, cap));
}

std::uint32_t ReconnectSchedule::NextRandom() {
    std::uint32_t z = (state_ += 0x9E3779B9u);
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
}

std::int32_t ReconnectSchedule::Jittered(std::int32_t periodMs) {
    if (jitterPercent_ == 0 || periodMs == 0) {
        return periodMs;
    }
    const std::int64_t spread = static_cast<std::int64_t>(periodMs) * jitterPercent_ / 100;
    // Uniform over [period - spread, period + spread]: the 32-bit draw scaled
    // to the width, which is far below 2^32, so the bias is negligible.
    const std::uint64_t width = static_cast<std::uint64_t>(2 * spread + 1);
    const auto offset = static_cast<std::int64_t>((NextRandom() * width) >> 32);
    const std::int64_t drawn = periodMs - spread + offset;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(drawn, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace kestrune
