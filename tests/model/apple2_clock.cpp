/*
 * Converts between processor cycles and seconds by counting crystal periods, of which a whole
 * number has passed at the start of every cycle; cycleAtSeconds() estimates by division, then
 * corrects itself against secondsAtCycle().
 */
#include "tests/model/apple2_clock.h"

#include <algorithm>

namespace model {

namespace {

constexpr uint64_t kCyclesPerLine = 65;
constexpr uint64_t kCrystalPeriodsPerCycle = 14;
// 64 normal cycles of 14 periods and one of 16.
constexpr uint64_t kCrystalPeriodsPerLine = kCyclesPerLine * kCrystalPeriodsPerCycle + 2;

}  // namespace

double secondsAtCycle(const Apple2Clock& clock, uint64_t cycle) {
    // The 2 extra periods count only once a line is over: cycle 64 starts at period 896, cycle 65
    // at 912.
    const uint64_t periods = cycle * kCrystalPeriodsPerCycle + 2 * (cycle / kCyclesPerLine);
    return static_cast<double>(periods) / clock.crystalHz;
}

uint64_t cycleAtSeconds(const Apple2Clock& clock, double seconds) {
    const double periods = seconds * clock.crystalHz;
    const auto line = static_cast<uint64_t>(periods / kCrystalPeriodsPerLine);
    const double intoLine = periods - static_cast<double>(line * kCrystalPeriodsPerLine);
    // The cap keeps the stretched cycle whole: period 910 of a line would divide to 65 but still
    // belongs to cycle 64.
    const auto inLine = std::min<uint64_t>(
        kCyclesPerLine - 1,
        static_cast<uint64_t>(std::max(0.0, intoLine) / kCrystalPeriodsPerCycle));
    uint64_t cycle = line * kCyclesPerLine + inLine;
    // The division above may round across a cycle's edge: settle it exactly.
    while (cycle > 0 && secondsAtCycle(clock, cycle) > seconds) {
        --cycle;
    }
    while (secondsAtCycle(clock, cycle + 1) <= seconds) {
        ++cycle;
    }
    return cycle;
}

double meanCyclesPerSecond(const Apple2Clock& clock) {
    return clock.crystalHz * kCyclesPerLine / kCrystalPeriodsPerLine;
}

}  // namespace model
