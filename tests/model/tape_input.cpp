/*
 * Runs a recorded signal forward through a filter chain and answers what a threshold detector sees
 * at given times. at() turns a real time into a position in points, eight per recorded sample, and
 * steps the comparator through the points up to it; point() has fillChunk() compute the next block
 * when one is needed. The coupling's last input and output carry over between blocks, and just the
 * newest block is kept, so reads must move forward in time.
 */
#include "tests/model/tape_input.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace model {

namespace {

constexpr double kCutoff = 0.45;  // of the recording's sample rate
constexpr size_t kChunkPoints = 1 << 16;

}  // namespace

TapeInput::TapeInput(PcmSignal signal, const TapeOptions& options)
    : signal_(std::move(signal)), options_(options) {
    const double halfWidth = kFactor * kHalfTaps;
    // Tap d weighs the sample d places before the point's own, which lies phase + 8d points back.
    // Phase 3 with d = -1 gives -5: the next sample, five points ahead.
    for (int phase = 0; phase < kFactor; ++phase) {
        double sum = 0;
        for (int d = -kHalfTaps; d <= kHalfTaps; ++d) {
            const double n = phase + kFactor * d;
            double tap = 0;
            // The window reaches zero at 192 points; without this test its cosines would rise
            // again for the outermost taps beyond.
            if (std::abs(n) < halfWidth) {
                const double x = 2 * kCutoff * n / kFactor;
                const double sinc =
                    n == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
                const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * n / halfWidth) +
                                      0.08 * std::cos(2 * std::numbers::pi * n / halfWidth);
                tap = sinc * window;
            }
            phases_[phase][d + kHalfTaps] = static_cast<float>(tap);
            sum += tap;
        }
        // Each phase passes DC unchanged, so a constant level has no ripple.
        for (float& tap : phases_[phase]) {
            tap = static_cast<float>(tap / sum);
        }
    }
    const double pointRate = signal_.sampleRate * kFactor;
    // At 44100 Hz and a 100 Hz corner, points come at 352800 a second and the pole is about
    // 0.9982.
    highPassPole_ = std::exp(-2 * std::numbers::pi * options_.couplingHz / pointRate);
    gain_ = options_.level * (options_.inverted ? -1 : 1);
    // Points from kHalfTaps samples before the first: the filter's lead-in.
    chunkFirst_ = -int64_t{kFactor} * kHalfTaps;
    appliedThrough_ = chunkFirst_ - 1;
}

// With a start of 2 s and a speed of 1.03, real time 3 s is 1.03 s into the recording; times
// before the start come out negative.
double TapeInput::recordingSeconds(double seconds) const {
    return (seconds - options_.startSeconds) * options_.speed;
}

double TapeInput::realSeconds(double recordingSeconds) const {
    return options_.startSeconds + recordingSeconds / options_.speed;
}

double TapeInput::durationSeconds() const {
    return static_cast<double>(signal_.samples.size()) / signal_.sampleRate;
}

// The next kChunkPoints points after the chunk in hand, through the
// reconstruction filter and the coupling (y[k] = p y[k-1] + x[k] - x[k-1],
// whose step response is exactly p^k = exp(-2 pi f t) at the points).
void TapeInput::fillChunk() {
    chunkFirst_ += static_cast<int64_t>(chunk_.size());
    chunk_.resize(kChunkPoints);
    const auto count = static_cast<int64_t>(signal_.samples.size());
    const float* samples = signal_.samples.data();
    for (size_t i = 0; i < kChunkPoints; ++i) {
        const int64_t index = chunkFirst_ + static_cast<int64_t>(i);
        // Floor division, for the lead-in's negative points.
        const int64_t sample = index >= 0 ? index / kFactor : -((-index + kFactor - 1) / kFactor);
        // Index -1 gives sample -1 and phase 7; truncating division would give sample 0 and phase
        // -1, outside the table.
        const auto& taps = phases_[index - sample * kFactor];
        float sum = 0;
        const int64_t newest = sample + kHalfTaps;
        // Away from the recording's ends all 49 taps land on samples, so the per-tap bounds test
        // is skipped; near the ends, absent samples count as silence.
        if (newest - (kTaps - 1) >= 0 && newest < count) {
            for (int t = 0; t < kTaps; ++t) {
                sum += taps[t] * samples[sample + kHalfTaps - t];
            }
        } else {
            for (int t = 0; t < kTaps; ++t) {
                const int64_t at = sample + kHalfTaps - t;
                if (at >= 0 && at < count) {
                    sum += taps[t] * samples[at];
                }
            }
        }
        previousOutput_ =
            options_.couplingHz > 0 ? highPassPole_ * previousOutput_ + sum - previousInput_ : sum;
        previousInput_ = sum;
        chunk_[i] = static_cast<float>(previousOutput_ * gain_);
    }
}

// The index must not lie before the chunk in hand, since filling overwrites the older points.
float TapeInput::point(int64_t index) {
    while (index >= chunkFirst_ + static_cast<int64_t>(chunk_.size())) {
        fillChunk();
    }
    return chunk_[index - chunkFirst_];
}

// Values on or between the thresholds keep the previous state: with hysteresis 0.1, 0.04 changes
// nothing and 0.06 switches high.
void TapeInput::applyComparator(double value) {
    const double threshold = options_.hysteresis / 2;
    if (value > threshold) {
        high_ = true;
    } else if (value < -threshold) {
        high_ = false;
    }
}

TapeInput::Reading TapeInput::at(double seconds) {
    const double position = recordingSeconds(seconds) * signal_.sampleRate * kFactor;
    if (position < lastPosition_) {
        throw std::logic_error("cassette input read back in time");
    }
    lastPosition_ = position;
    const auto before = static_cast<int64_t>(std::floor(position));
    if (before < appliedThrough_) {
        return {0, high_};  // before the filter's lead-in: silence
    }
    while (appliedThrough_ < before) {
        appliedValue_ = point(++appliedThrough_);
        applyComparator(appliedValue_);
    }
    const double fraction = position - static_cast<double>(before);
    // point(before + 1) may replace the chunk that held `before`, so that point's value comes from
    // appliedValue_. Position 352.8 reads four fifths of the way from point 352 to 353.
    const double value = appliedValue_ + fraction * (point(before + 1) - appliedValue_);
    applyComparator(value);
    return {value, high_};
}

}  // namespace model
