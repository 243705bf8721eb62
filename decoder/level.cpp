#include "level.h"

#include <algorithm>

namespace {

constexpr int32_t kPercentileLevel = 100;
constexpr int64_t kPercentilePerMille = 999;

// a / b rounded to the nearest whole number, halves up; b > 0.
int64_t roundedQuotient(int64_t a, int64_t b) {
    const int64_t twice = 2 * a + b;
    const int64_t quotient = twice / (2 * b);
    return twice % (2 * b) < 0 ? quotient - 1 : quotient;
}

// A channel's rounded mean and the sum of the squares of its values about
// that mean, exact in 64 bits: squares - 2 m sum + n m^2, each term within
// them for any 16-bit values and up to 2^31 frames.
struct ChannelEnergy {
    int32_t mean;
    int64_t energy;
};

ChannelEnergy energyOf(const ChannelSums& sums, int64_t frames) {
    const int64_t mean = roundedQuotient(sums.sum, frames);
    return {static_cast<int32_t>(mean), sums.squares - 2 * mean * sums.sum + frames * mean * mean};
}

// The smallest magnitude about `mean` that at least 99.9 % of the values
// reach no further than; at least 1, so that silence keeps its gain finite.
int32_t percentileMagnitude(const std::vector<uint32_t>& counts, int32_t mean, int64_t frames) {
    auto countOf = [&](int32_t value) -> int64_t {
        return value >= kWorkingLow && value <= kWorkingHigh
                   ? counts[static_cast<size_t>(value - kWorkingLow)]
                   : 0;
    };
    int64_t within = countOf(mean);
    int32_t magnitude = 0;
    while (within * 1000 < frames * kPercentilePerMille) {
        ++magnitude;
        within += countOf(mean - magnitude) + countOf(mean + magnitude);
    }
    return std::max(magnitude, 1);
}

}  // namespace

ChannelScale chooseChannel(const SampleAccess& access, const Layout& layout) {
    std::vector<ChannelSums> sums;
    access.sumValues(layout, sums);
    ChannelEnergy loudest{0, -1};
    int32_t loudestChannel = 0;
    for (int32_t c = 0; c < layout.channels; ++c) {
        if (const ChannelEnergy energy = energyOf(sums[static_cast<size_t>(c)], layout.frames);
            energy.energy > loudest.energy) {
            loudest = energy;
            loudestChannel = c;
        }
    }
    std::vector<uint32_t> counts;
    access.countValues(layout, loudestChannel, counts);
    const int32_t percentile = percentileMagnitude(counts, loudest.mean, layout.frames);
    const int64_t gain =
        roundedQuotient(int64_t{kPercentileLevel} << (kLevelBits + kGainBits), percentile);
    return {loudestChannel, loudest.mean, gain};
}
