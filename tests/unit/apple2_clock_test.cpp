/*
 * Checks the conversion from cycle numbers to seconds and back, where 64 cycles of 14 crystal
 * periods and one of 16 form a group. Single cycle lengths come first, then the rates they add up
 * to. The inverse is held against the forward conversion, not against fixed values.
 */
#include "tests/model/apple2_clock.h"

#include <gtest/gtest.h>

#include <random>

using namespace model;

// Up to a run of 16 minutes, where the times still resolve a crystal period.
TEST(Apple2Clock, EverySixtyFifthCycleIsStretched) {
    const double normal = 14 / kNtscClock.crystalHz;
    const double stretched = 16 / kNtscClock.crystalHz;
    // Cycles count from 0, so 64 and 129 end their groups and are long; 65 and 130 open the next.
    for (const uint64_t cycle : {uint64_t{0}, uint64_t{63}, uint64_t{64}, uint64_t{65},
                                 uint64_t{129}, uint64_t{130}, uint64_t{65} * 15'000'000 + 64}) {
        const double length =
            secondsAtCycle(kNtscClock, cycle + 1) - secondsAtCycle(kNtscClock, cycle);
        EXPECT_NEAR(length, cycle % 65 == 64 ? stretched : normal, 1e-12) << cycle;
    }
}

TEST(Apple2Clock, Rates) {
    // 1.0227 MHz within a group of 65, 1.0205 MHz on average.
    EXPECT_NEAR(1 / (secondsAtCycle(kNtscClock, 1) - secondsAtCycle(kNtscClock, 0)), 1.0227e6, 50);
    EXPECT_NEAR(meanCyclesPerSecond(kNtscClock), 1.0205e6, 50);
    // Whole groups only, as a partial one would lack its long cycle.
    const uint64_t cycles = 65 * 1'000'000;
    EXPECT_NEAR(cycles / secondsAtCycle(kNtscClock, cycles), meanCyclesPerSecond(kNtscClock), 1e-3);
    // PAL: 0.48 % slower.
    EXPECT_NEAR(meanCyclesPerSecond(kPalClock) / meanCyclesPerSecond(kNtscClock), 1 - 0.00476,
                0.00005);
}

TEST(Apple2Clock, CycleAtSecondsIsTheCycleInProgress) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> seconds(0, 3600);
    for (const Apple2Clock& clock : {kNtscClock, kPalClock}) {
        for (int i = 0; i < 10000; ++i) {
            const double t = seconds(random);
            const uint64_t cycle = cycleAtSeconds(clock, t);
            // A cycle includes its own start but not the next one's.
            EXPECT_LE(secondsAtCycle(clock, cycle), t);
            EXPECT_GT(secondsAtCycle(clock, cycle + 1), t);
        }
        // A cycle's own start, stretched ones included, over a run of an hour.
        std::uniform_int_distribution<uint64_t> cycles(0, 3'700'000'000);
        for (int i = 0; i < 10000; ++i) {
            const uint64_t cycle = cycles(random);
            // Exact, since rounding just below the start would give cycle - 1.
            EXPECT_EQ(cycleAtSeconds(clock, secondsAtCycle(clock, cycle)), cycle);
            // The long cycle of the same group: 130 / 65 * 65 + 64 = 194.
            const uint64_t last = cycle / 65 * 65 + 64;
            EXPECT_EQ(cycleAtSeconds(clock, secondsAtCycle(clock, last)), last);
        }
    }
}
