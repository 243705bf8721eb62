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

// The band energy is measured over this many spans of this many frames,
// spread evenly through the capture, or over all of it when it is shorter.
constexpr int64_t kBandSpans = 64;
constexpr int32_t kSpanFrames = 4096;

// The energy of one channel between about 600 and 2500 Hz: the difference of
// two centred moving averages, whose lengths set the band's edges (a box of
// L frames falls by 3 dB at 0.443 rate / L), squared and summed over the
// spans; all integers, the same on every processor.
int64_t bandEnergy(const SampleAccess& access, const Layout& layout, int32_t channel, int32_t mean,
                   uint32_t rate) {
    const auto shortBox = std::max<int32_t>(1, static_cast<int32_t>(rate / 5643));
    const auto longBox = std::max<int32_t>(shortBox + 1, static_cast<int32_t>(rate / 1354));
    const ChannelScale unscaled{channel, mean, int64_t{1} << kGainBits};
    const int64_t spans =
        std::min<int64_t>(kBandSpans, (layout.frames + kSpanFrames - 1) / kSpanFrames);
    // A capture shorter than a span is one span, as long as it.
    const auto spanFrames = static_cast<int32_t>(std::min<int64_t>(kSpanFrames, layout.frames));
    std::vector<int16_t> values(static_cast<size_t>(spanFrames));
    std::vector<int64_t> prefix(static_cast<size_t>(spanFrames) + 1);
    int64_t energy = 0;
    for (int64_t span = 0; span < spans; ++span) {
        const int64_t first = spans == 1 ? 0 : span * (layout.frames - spanFrames) / (spans - 1);
        access.fillPiece(layout, unscaled, first, spanFrames, values.data());
        for (int32_t i = 0; i < spanFrames; ++i) {
            prefix[static_cast<size_t>(i + 1)] =
                prefix[static_cast<size_t>(i)] + values[static_cast<size_t>(i)];
        }
        auto boxSum = [&](int32_t centre, int32_t length) {
            const int32_t from = centre - length / 2;
            return prefix[static_cast<size_t>(from + length)] - prefix[static_cast<size_t>(from)];
        };
        for (int32_t centre = longBox; centre + longBox <= spanFrames; ++centre) {
            const int64_t band =
                (longBox * boxSum(centre, shortBox) - shortBox * boxSum(centre, longBox)) /
                (int64_t{shortBox} * longBox);
            energy += band * band;
        }
    }
    return energy;
}

}  // namespace

ChannelScale chooseChannel(const SampleAccess& access, const Layout& layout, uint32_t rate) {
    std::vector<ChannelSums> sums;
    access.sumValues(layout, sums);
    ChannelEnergy loudest{0, -1};
    int64_t loudestBand = -1;
    int32_t loudestChannel = 0;
    for (int32_t c = 0; c < layout.channels; ++c) {
        const ChannelEnergy energy = energyOf(sums[static_cast<size_t>(c)], layout.frames);
        const int64_t band =
            layout.channels == 1 ? 0 : bandEnergy(access, layout, c, energy.mean, rate);
        if (band > loudestBand) {
            loudest = energy;
            loudestBand = band;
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
