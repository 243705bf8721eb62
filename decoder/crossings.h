// Crossings of the DC estimate, each placed between the two samples around
// it, for what times edges finer than the front end's whole samples: the
// fast decoder, whose half-cycles are 2 to 4 samples long at 44100, and the
// block quality figures.
#pragma once

#include <cstdint>

// The crossings of the samples' signed values (byte - 128) about `dc` from
// sample `begin` to before `end`, in order. A crossing counts once the signal
// has gone more than `hysteresis` beyond `dc` on the other side, so the
// crossings alternate in direction and noise about the level while it
// crosses moves a crossing without adding two more; it lies at the last
// change of sign before that, interpolated linearly.
class CrossingScanner {
  public:
    CrossingScanner(const int8_t* samples, int32_t begin, int32_t end, float dc, double hysteresis);

    // The next crossing's position in samples, or a negative value past the
    // last sample.
    double next();

    // The sample the scan reads next.
    int32_t position() const { return position_; }

  private:
    double valueAt(int32_t index) const;

    const int8_t* samples_;
    int32_t position_;
    int32_t end_;
    float dc_;
    double hysteresis_;
    double previous_ = 0.0;
    // The side the signal was last clearly on: 0 before either, then +1 or -1.
    int32_t side_ = 0;
    double lastUp_ = -1.0;
    double lastDown_ = -1.0;
};
