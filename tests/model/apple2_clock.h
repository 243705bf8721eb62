// The Apple II's processor clock: the 14.31818 MHz crystal divided by 14,
// except that the last cycle of every 65 is stretched to 16 crystal periods
// to keep the video in step, so the mean is 14.31818 MHz * 65 / 912, about
// 1.0205 MHz. A PAL machine's crystal is 14.25 MHz with the same division
// and stretch, 0.48 % slower. Cycle 0 is the first of a group of 65.
#pragma once

#include <cstdint>

namespace model {

struct Apple2Clock {
    double crystalHz;
};

inline constexpr Apple2Clock kNtscClock{14'318'180.0};
inline constexpr Apple2Clock kPalClock{14'250'000.0};

// The time at which cycle `cycle` starts, which is when the model samples
// the inputs it reads (the real latch is within that cycle, under 1 us on).
double secondsAtCycle(const Apple2Clock& clock, uint64_t cycle);

// The cycle in progress at `seconds` (0 or more), so that
// secondsAtCycle(cycleAtSeconds(t)) <= t < secondsAtCycle(cycleAtSeconds(t) + 1).
uint64_t cycleAtSeconds(const Apple2Clock& clock, double seconds);

// Cycles a second on average, over whole groups of 65.
double meanCyclesPerSecond(const Apple2Clock& clock);

}  // namespace model
