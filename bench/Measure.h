// SPDX-License-Identifier: MIT
#pragma once
// What every contender's measurement ends with: the elapsed time, the system
// calls per unit, and the outcome with its check of the bytes or echoes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "bench/Contender.h"
#include "bench/EchoChecker.h"
#include "bench/SyscallCounter.h"

namespace kestrune::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// System calls per unit of work since `counter` started, when it could count.
inline std::optional<double> PerUnit(const SyscallCounter& counter, int units) {
    const auto count = counter.Count();
    if (!count || units <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(*count) / units;
}

// Bulk receive: fails when fewer or more bytes than `volume` came.
inline Outcome BulkOutcome(std::uint64_t received, std::uint64_t volume, Clock::time_point start,
                           std::string failure = {}) {
    Outcome outcome{static_cast<double>(received) / Seconds(start), std::nullopt, std::move(failure)};
    if (outcome.failure.empty() && received != volume) {
        outcome.failure = "received " + std::to_string(received) + " bytes";
    }
    return outcome;
}

// Round trips: fails when an echo differed or the trips stopped early.
inline Outcome TripsOutcome(const EchoChecker& checker, Clock::time_point start,
                            const std::optional<SyscallCounter>& counter, std::string failure = {}) {
    const int completed = checker.Completed();
    Outcome outcome{completed / Seconds(start), counter ? PerUnit(*counter, completed) : std::nullopt,
                    std::move(failure)};
    if (outcome.failure.empty() && !checker.Done()) {
        outcome.failure = checker.Failed() ? "an echo differed" : "stopped early";
    }
    return outcome;
}

}  // namespace kestrune::bench
