// SPDX-License-Identifier: MIT
// The retry schedule alone: doubled periods under a cap, and the jitter's
// spread and repeatability.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <kestrune/net/ReconnectSchedule.h>

namespace kestrune {
namespace {

// Checks a ReconnectSchedule purely by the numbers it returns, so no test waits on a timer or
// opens a socket. A table of rows feeds one parameterized test, and separate tests cover a reset,
// a long run of failures and jitter. The failure count lives inside the schedule, so each case
// builds its own from a seed, and the order of NextDelayMs calls decides the periods.
struct DoublingRow {
    const char* name;
    std::int32_t baseMs;
    std::int32_t capMs;
    std::vector<std::int32_t> periods;  // after the 1st, 2nd... failure in a row
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DoublingRow; a failing case then shows the row's name.
void PrintTo(const DoublingRow& row, std::ostream* out) {
    *out << row.name;
}

class Doubling : public ::testing::TestWithParam<DoublingRow> {};

TEST_P(Doubling, PeriodsAfterEachFailure) {
    const DoublingRow& row = GetParam();
    ReconnectSchedule schedule(1);
    schedule.SetMaxIntervalMs(row.capMs);
    std::vector<std::int32_t> periods;
    // Each call counts one failure, so the length of the expected list also sets the count that
    // Failures() must report.
    for (std::size_t i = 0; i < row.periods.size(); ++i) {
        periods.push_back(schedule.NextDelayMs(row.baseMs));
    }
    EXPECT_EQ(periods, row.periods);
    EXPECT_EQ(schedule.Failures(), static_cast<std::int32_t>(row.periods.size()));
}

// A cap of 0 switches doubling off instead of limiting the period to 0. With base 1000 and cap
// 5000 the fourth period would be 8000 and is held at 5000.
INSTANTIATE_TEST_SUITE_P(
    Schedule, Doubling,
    ::testing::Values(DoublingRow{"NoCapKeepsTheBase", 20000, 0, {20000, 20000, 20000, 20000}},
                      DoublingRow{"DoublesUpToTheCap", 1000, 8000, {1000, 2000, 4000, 8000, 8000, 8000}},
                      DoublingRow{"CapBetweenDoublings", 1000, 5000, {1000, 2000, 4000, 5000, 5000}},
                      DoublingRow{"CapBelowTheBaseHoldsTheBase", 3000, 1000, {3000, 3000, 3000}},
                      DoublingRow{"ZeroBaseStaysImmediate", 0, 8000, {0, 0, 0}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ReconnectSchedule, ResetStartsTheDoublingAgain) {
    ReconnectSchedule schedule(1);
    schedule.SetMaxIntervalMs(60000);
    schedule.NextDelayMs(500);
    schedule.NextDelayMs(500);
    // The two calls returned 500 and 1000. DelayMs answers for the count as it stands, so it gives
    // 1000 again, where a third NextDelayMs would give 2000.
    EXPECT_EQ(schedule.DelayMs(500), 1000) << "the next period without counting a failure";
    schedule.Reset();
    EXPECT_EQ(schedule.DelayMs(500), 500);
    EXPECT_EQ(schedule.NextDelayMs(500), 500);
}

TEST(ReconnectSchedule, EndlessFailuresStayAtTheCap) {
    ReconnectSchedule schedule(1);
    schedule.SetMaxIntervalMs(std::numeric_limits<std::int32_t>::max());
    std::int32_t period = 0;
    // The 22nd period is 2097152000 and one more doubling no longer fits in 32 bits, so most of
    // these rounds test that the growth saturates instead of wrapping.
    for (int i = 0; i < 100; ++i) {
        period = schedule.NextDelayMs(1000);
    }
    EXPECT_EQ(period, std::numeric_limits<std::int32_t>::max());
}

// Every draw within the share, the whole share used, and one seed giving one
// sequence while another seed gives another.
TEST(ReconnectSchedule, JitterSpreadsWithinItsShareAndRepeatsPerSeed) {
    // No cap is set, so the period under the jitter stays at 10000 and 20 percent allows 8000 to
    // 12000.
    const auto draw = [](std::uint32_t seed, std::int32_t percent) {
        ReconnectSchedule schedule(seed);
        schedule.SetJitterPercent(percent);
        std::vector<std::int32_t> periods;
        for (int i = 0; i < 2000; ++i) {
            periods.push_back(schedule.NextDelayMs(10000));
        }
        return periods;
    };
    const std::vector<std::int32_t> periods = draw(7, 20);
    const auto [low, high] = std::minmax_element(periods.begin(), periods.end());
    EXPECT_GE(*low, 8000);
    EXPECT_LE(*high, 12000);
    EXPECT_LT(*low, 8100) << "the draws reach the bottom of the share";
    EXPECT_GT(*high, 11900) << "and its top";
    const auto belowBase = std::count_if(periods.begin(), periods.end(), [](std::int32_t p) { return p < 10000; });
    // The tolerance lets 900 to 1100 of the 2000 draws fall below the base.
    EXPECT_NEAR(static_cast<double>(belowBase) / static_cast<double>(periods.size()), 0.5, 0.05)
        << "uniform around the base";

    EXPECT_EQ(draw(7, 20), periods);
    EXPECT_NE(draw(8, 20), periods);
    EXPECT_EQ(draw(7, 0), std::vector<std::int32_t>(2000, 10000)) << "no jitter, no spread";
}

TEST(ReconnectSchedule, JitterAppliesToTheCappedPeriod) {
    ReconnectSchedule schedule(3);
    schedule.SetMaxIntervalMs(4000);
    schedule.SetJitterPercent(10);
    const std::int32_t planned[] = {1000, 2000, 4000, 4000, 4000};
    for (const std::int32_t period : planned) {
        // The bounds surround the capped period, so a draw may exceed the cap itself: 4000 with 10
        // percent allows 3600 to 4400.
        const std::int32_t drawn = schedule.NextDelayMs(1000);
        EXPECT_GE(drawn, period - period / 10);
        EXPECT_LE(drawn, period + period / 10);
    }
}

}  // namespace
}  // namespace kestrune
