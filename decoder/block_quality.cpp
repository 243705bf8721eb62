#include "block_quality.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "crossings.h"

namespace {

// The Apple II's leader: 652 cycles a half-cycle at the mean clock.
constexpr double kAppleLeaderHz = 1020500.0 / (2 * 652);
// Half of an ideal 0 cell, in seconds at the Apple II's speed: a 0 cell
// lasts two of these, a 1 cell four, and the cut between them lies at three.
constexpr double kCellUnitSeconds = 0.000250;
// The hysteresis of the crossings, as a share of the leader's mean level:
// noise near the level then moves a crossing without adding two more.
constexpr double kHysteresisShare = 0.25;
// The leader's level and reference half-cycle come from its end, before the
// sync: this much of it, and this many half-cycles.
constexpr double kLevelSeconds = 0.05;
constexpr size_t kReferenceHalves = 64;
// A leader half-cycle lies within this share of the reference; a half split
// by a glitch is its three pieces.
constexpr double kLeaderTolerance = 0.4;
// A sync half is shorter than this share of the reference.
constexpr double kSyncShare = 0.6;
// The margins are read at this percentile, and those below kNearPercent
// are near the cut.
constexpr double kPercentile = 0.01;
constexpr double kNearPercent = 10;

// A sample as the scan reads it: its byte less 128, about `dc`.
double valueAt(const int8_t* samples, int32_t i, float dc) {
    return static_cast<double>(static_cast<uint8_t>(samples[i])) - 128 - static_cast<double>(dc);
}

// The crossings of `dc` in [from, to), in samples (crossings.h).
std::vector<double> crossingsOf(const int8_t* samples, int32_t from, int32_t to, float dc,
                                double hysteresis) {
    std::vector<double> crossings;
    CrossingScanner scanner(samples, from, to, dc, hysteresis);
    for (double crossing = scanner.next(); crossing >= 0; crossing = scanner.next()) {
        crossings.push_back(crossing);
    }
    return crossings;
}

double meanLevel(const int8_t* samples, int32_t from, int32_t to, float dc) {
    double sum = 0;
    for (int32_t i = from; i < to; ++i) {
        sum += std::abs(valueAt(samples, i, dc));
    }
    return to > from ? sum / (to - from) : 0;
}

double median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// How far a cell of `length` lies from failing, in percent: 100 at the ideal
// length of its bit, 0 at the cut between the bits, `unit` being a quarter
// of a 1 cell at the leader's speed. Between the ideals this is the distance
// from the cut; beyond them it falls again, so that a cell split by a glitch
// or stretched by a dropout never looks better than a clean one.
double cellMargin(double length, double unit) {
    const double ideal = length <= 3 * unit ? 2 * unit : 4 * unit;
    return 100 * (1 - std::abs(length - ideal) / unit);
}

}  // namespace

BlockQuality measureBlockQuality(const int8_t* samples, int32_t count, float dc, double rate,
                                 int32_t leaderStart, int32_t dataStart, int32_t end) {
    BlockQuality quality;
    leaderStart = std::clamp(leaderStart, 0, count);
    end = std::clamp(end, leaderStart, count);
    dataStart = std::clamp(dataStart, leaderStart, end);
    const auto levelSamples = static_cast<int32_t>(kLevelSeconds * rate);
    const double level =
        meanLevel(samples, std::max(leaderStart, dataStart - levelSamples), dataStart, dc);
    if (level <= 0) {
        return quality;
    }
    const std::vector<double> crossings =
        crossingsOf(samples, leaderStart, end, dc, kHysteresisShare * level);

    // The leader's reference half-cycle: the median of its last halves
    // before the sync, which ends within a millisecond of dataStart.
    const double syncSearch = dataStart - 0.001 * rate;
    const auto beforeSync = static_cast<size_t>(
        std::lower_bound(crossings.begin(), crossings.end(), syncSearch) - crossings.begin());
    if (beforeSync < 2) {
        return quality;
    }
    std::vector<double> lastHalves;
    for (size_t k = beforeSync - std::min(beforeSync - 1, kReferenceHalves); k < beforeSync; ++k) {
        lastHalves.push_back(crossings[k] - crossings[k - 1]);
    }
    const double reference = median(lastHalves);

    // The sync's first half: the first short half that ends near dataStart
    // or after it.
    size_t sync = crossings.size();
    for (size_t k = 0; k + 1 < crossings.size(); ++k) {
        if (crossings[k + 1] >= dataStart - reference / 2 &&
            crossings[k + 1] - crossings[k] < kSyncShare * reference) {
            sync = k;
            break;
        }
    }
    if (sync == crossings.size()) {
        return quality;
    }

    // The leader, walked back from the sync for as long as its halves, or
    // the three pieces of a half that a glitch split, are leader halves. The
    // half before the sync may be neither: a low-pass stretches the last
    // leader half into the short sync half that follows it.
    auto isLeaderHalf = [&](double length) {
        return std::abs(length - reference) <= kLeaderTolerance * reference;
    };
    auto leaderHalvesEndingAt = [&](size_t crossing) -> size_t {
        if (crossing >= 1 && isLeaderHalf(crossings[crossing] - crossings[crossing - 1])) {
            return 1;
        }
        if (crossing >= 3 && isLeaderHalf(crossings[crossing] - crossings[crossing - 3])) {
            return 3;
        }
        return 0;
    };
    size_t leaderEnd = sync;
    if (leaderHalvesEndingAt(leaderEnd) == 0 && leaderEnd >= 1) {
        --leaderEnd;
    }
    size_t first = leaderEnd;
    int32_t halves = 0;
    for (size_t pieces = leaderHalvesEndingAt(first); pieces > 0;
         pieces = leaderHalvesEndingAt(first)) {
        first -= pieces;
        ++halves;
    }
    // Whole cycles only for the speed: a cycle's two halves may differ.
    const size_t firstCycle = halves % 2 == 0 ? first : first + 1;
    const int32_t cycles = halves / 2;
    if (cycles == 0) {
        return quality;
    }
    const double leaderHz = rate * cycles / (crossings[leaderEnd] - crossings[firstCycle]);
    // A leader that a crossing begins follows another signal; one that rose
    // out of silence had a half-cycle before its first crossing.
    const double span = crossings[sync] - crossings[first];
    quality.leaderSeconds = (first > 0 ? span : span + rate / leaderHz / 2) / rate;
    quality.speedPercent = 100 * (leaderHz / kAppleLeaderHz - 1);

    // The cells, full cycles from the end of the sync's second half, up to
    // the end cycle: a cycle too long for a cell, after which no cell follows
    // before `end`. A long one that cells follow is a cell that failed.
    // That half of a 0 cell in samples, at the leader's speed.
    const double unit = kCellUnitSeconds * rate * kAppleLeaderHz / leaderHz;
    std::vector<double> margins;
    for (size_t i = sync + 2; i + 2 < crossings.size(); i += 2) {
        const double length = crossings[i + 2] - crossings[i];
        if (length > 6 * unit) {
            const bool cellFollows =
                i + 4 < crossings.size() && crossings[i + 4] - crossings[i + 2] <= 6 * unit;
            if (!cellFollows) {
                break;
            }
        }
        margins.push_back(cellMargin(length, unit));
    }
    if (margins.empty()) {
        return quality;
    }
    std::sort(margins.begin(), margins.end());
    // The nearest rank: the smallest margin at or above 1 % of the cells.
    const auto rank =
        static_cast<size_t>(std::ceil(kPercentile * static_cast<double>(margins.size())));
    quality.marginPercent = margins[rank > 0 ? rank - 1 : 0];
    quality.nearCells = static_cast<int32_t>(
        std::lower_bound(margins.begin(), margins.end(), kNearPercent) - margins.begin());
    quality.qualityPercent = std::clamp(quality.marginPercent, 0.0, 100.0);
    return quality;
}
