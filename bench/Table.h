// SPDX-License-Identifier: MIT
#pragma once
// The tables that tcp_bench prints: every contender measured round by round,
// interleaved with the others, and the medians side by side with their
// ratios to the reference and to the best peer library.

#include <functional>
#include <string>
#include <vector>

#include "bench/BenchOptions.h"
#include "bench/Contender.h"

namespace kestrune::bench {

struct Row {
    std::string name;
    bool reference = false;
    bool peer = false;
    std::vector<double> rates;
    std::vector<double> syscalls;
    std::string failure;
};

using Measure = std::function<Outcome(const Contender&)>;
using Offers = std::function<bool(const Contender&)>;

// `runs` rounds; in each, every contender that `offers` the measurement is
// measured once, in the order given.
std::vector<Row> Interleave(const std::vector<Contender>& contenders, int runs, const Offers& offers,
                            const Measure& measure);

// Higher is better for rates, lower for memory. Returns the number of rows
// that failed their check.
int PrintTable(const std::string& title, const std::string& unit, double scale, int precision,
               const std::vector<Row>& rows, const char* syscallUnit, bool lowerIsBetter = false);

// Keeps the reference and the contenders that `options.only` names: those
// whose name, after `knownAs` (as "TLS "), contains it or one of its parts
// separated by |. True when one of them
// was named (the reference too), or nothing was: their tables are then worth
// printing.
bool KeepChosen(std::vector<Contender>& contenders, const BenchOptions& options, const std::string& knownAs = {});

// The round-trip table's title for where its threads run.
std::string TripTitle(TripCpus cpus);

}  // namespace kestrune::bench
