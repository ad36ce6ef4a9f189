// SPDX-License-Identifier: MIT
#include "bench/Table.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "bench/Median.h"

namespace kestrune::bench {

namespace {

// A zero on either side means that there is no figure, such as no reference or a failed run, and
// gives a dash instead of a division. Otherwise 3 against 2 gives "1.50".
std::string Ratio(double value, double base) {
    if (base <= 0 || value <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value / base);
    return text;
}

}  // namespace

std::vector<Row> Interleave(const std::vector<Contender>& contenders, int runs, const Offers& offers,
                            const Measure& measure) {
    std::vector<Row> rows;
    for (const Contender& contender : contenders) {
        if (offers(contender)) {
            rows.push_back({contender.name, contender.reference, contender.peer, {}, {}, {}});
        }
    }
    // Rounds are the outer loop, so a slow spell of the machine touches all contenders instead of
    // one contender's whole series. `row` advances only past contenders that are measured, so
    // `offers` must answer the same each time or results land in the wrong row.
    for (int run = 0; run < runs; ++run) {
        std::size_t row = 0;
        for (const Contender& contender : contenders) {
            if (!offers(contender)) {
                continue;
            }
            const Outcome outcome = Guarded([&] { return measure(contender); });
            Row& target = rows[row++];
            // A failed run's rate is recorded too, often 0, and pulls the median down; the first
            // failure text is the one kept.
            target.rates.push_back(outcome.rate);
            if (outcome.syscallsPerUnit) {
                target.syscalls.push_back(*outcome.syscallsPerUnit);
            }
            if (!outcome.failure.empty() && target.failure.empty()) {
                target.failure = outcome.failure;
            }
        }
    }
    return rows;
}

int PrintTable(const std::string& title, const std::string& unit, double scale, int precision,
               const std::vector<Row>& rows, const char* syscallUnit, bool lowerIsBetter) {
    // The first pass finds what the ratios divide by, since a row printed early may depend on a
    // peer further down. Peers with a failure cannot become the best one; 0 stands for none found
    // yet.
    double reference = 0;
    double bestPeer = 0;
    for (const Row& row : rows) {
        const double value = Median(row.rates) / scale;
        if (row.reference) {
            reference = value;
        }
        if (row.peer && row.failure.empty() && value > 0) {
            bestPeer = bestPeer == 0 ? value : (lowerIsBetter ? std::min(bestPeer, value) : std::max(bestPeer, value));
        }
    }
    std::printf("%-38s %10s %8s %9s %9s  %s\n", title.c_str(), unit.c_str(), "/ raw", "/ best", syscallUnit, "check");
    for (const Row& row : rows) {
        const double value = Median(row.rates) / scale;
        const std::string calls = row.syscalls.empty() ? "-" : [&] {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", Median(row.syscalls));
            return std::string(text);
        }();
        // The operands swap so that above 1 means better in both modes: a rate of 20 against 10
        // gives 2.00, and memory of 20 against 10 gives 0.50.
        const std::string toRaw = lowerIsBetter ? Ratio(reference, value) : Ratio(value, reference);
        const std::string toBest = lowerIsBetter ? Ratio(bestPeer, value) : Ratio(value, bestPeer);
        std::printf("  %-36s %10.*f %8s %9s %9s  %s\n", row.name.c_str(), precision, value, toRaw.c_str(),
                    toBest.c_str(), calls.c_str(), row.failure.empty() ? "ok" : row.failure.c_str());
    }
    std::printf("\n");
    // Flushed so that a finished table shows at once, even when the output is a pipe.
    std::fflush(stdout);
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const Row& row) { return !row.failure.empty(); }));
}

bool KeepChosen(std::vector<Contender>& contenders, const BenchOptions& options, const std::string& knownAs) {
    // Tries the parts between bars in turn as plain, case-sensitive substrings. With `only` as
    // "epoll|Qt", "raw epoll + recv" matches on the first part. An empty part is found in any
    // name, so a trailing bar keeps everything.
    const auto named = [&](const Contender& c) {
        const std::string name = knownAs + c.name;
        std::string_view parts = options.only;
        for (;;) {
            const std::size_t bar = parts.find('|');
            if (name.find(parts.substr(0, bar)) != std::string::npos) {
                return true;
            }
            if (bar == std::string_view::npos) {
                return false;
            }
            parts.remove_prefix(bar + 1);
        }
    };
    // The reference survives unnamed because the ratios need it, but below it counts as chosen
    // only if it was named.
    std::erase_if(contenders, [&](const Contender& c) { return !c.reference && !named(c); });
    return options.only.empty() || std::any_of(contenders.begin(), contenders.end(), named);
}

std::string TripTitle(TripCpus cpus) {
    switch (cpus) {
    case TripCpus::Two:
        return "64-byte round trips, CPUs 0 and 1";
    case TripCpus::One:
        return "64-byte round trips, one CPU";
    case TripCpus::Any:
        break;
    }
    // Reached for `Any` through the break, and for a value outside the enumeration.
    return "64-byte round trips, any CPU";
}

}  // namespace kestrune::bench
