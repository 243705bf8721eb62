// The Apple II's cassette input as the processor sees it in bit 7 of $C060:
// a recording played back through a sound card, the input's coupling
// capacitor and a zero-crossing comparator.
//
// The sound card's output is reconstructed band-limited: 8x upsampling by a
// windowed sinc (Blackman, +-24 input samples, cut off at 0.45 of the rate,
// as a DAC's filter passes to about 20 kHz at 44100), then interpolated
// linearly to the exact time of each read. The coupling is a first-order
// high-pass. The comparator switches high above +hysteresis/2 and low below
// -hysteresis/2, thresholds fixed in full-scale units whatever the level, as
// a real comparator's are fixed in volts.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/model/wav_pcm.h"

namespace model {

struct TapeOptions {
    // The coupling's corner frequency (the 0.1 uF capacitor into the input's
    // resistance: 20-200 Hz across machines); 0 leaves the coupling out.
    double couplingHz = 100;
    // The gap between the comparator's two thresholds, in full scale (1.0 =
    // the WAV's full scale). 0 is a plain zero-crossing detector.
    double hysteresis = 0;
    // The playback volume, as a factor of the recorded samples.
    double level = 1;
    // A player or cable that swaps the signal's polarity.
    bool inverted = false;
    // Recording seconds played per real second: 1.03 is a tape running 3 %
    // fast.
    double speed = 1;
    // The real time at which the recording's first sample plays; negative
    // starts partway into it.
    double startSeconds = 0;
};

class TapeInput {
  public:
    TapeInput(PcmSignal signal, const TapeOptions& options);

    struct Reading {
        double value;  // the comparator's input, in full scale
        bool high;     // the comparator's output
    };

    // The input at a real time. Times must not decrease from call to call:
    // the coupling and the comparator run forward through the signal, as the
    // hardware does between reads too, so the comparator's state at a read
    // depends on every point since the previous one.
    Reading at(double seconds);

    // Real time and recording time, through the start and the speed.
    double recordingSeconds(double seconds) const;
    double realSeconds(double recordingSeconds) const;
    double durationSeconds() const;

  private:
    static constexpr int kFactor = 8;
    static constexpr int kHalfTaps = 24;
    static constexpr int kTaps = 2 * kHalfTaps + 1;

    void fillChunk();
    float point(int64_t index);
    void applyComparator(double value);

    PcmSignal signal_;
    TapeOptions options_;
    std::array<std::array<float, kTaps>, kFactor> phases_{};
    double highPassPole_ = 0;  // the coupling's per-point decay
    double gain_ = 1;          // level and polarity

    // Upsampled, coupled points from chunkFirst_ on; earlier ones are done.
    std::vector<float> chunk_;
    int64_t chunkFirst_;
    double previousInput_ = 0;
    double previousOutput_ = 0;

    int64_t appliedThrough_;  // the last point the comparator has seen
    double appliedValue_ = 0;
    double lastPosition_ = -std::numeric_limits<double>::infinity();
    bool high_ = false;
};

}  // namespace model
