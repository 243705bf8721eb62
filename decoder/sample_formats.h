// Reading the samples of a capture in each format that tapescan converts,
// from their little-endian bytes on any processor: every sample is read as a
// 16-bit working value, ample for a signal whose sign changes are all that
// count, and one width for every format. What the conversion needs of them
// comes through one table of operations per format, each a loop over the
// frames with that format's reader inside it.
#pragma once

#include <cstdint>
#include <vector>

#include "wave_header.h"

constexpr int32_t kWorkingLow = -32768;
constexpr int32_t kWorkingHigh = 32767;
constexpr int32_t kWorkingValues = kWorkingHigh - kWorkingLow + 1;

// The frames of a data chunk.
struct Layout {
    const uint8_t* data;
    int64_t frames;
    int32_t channels;
    int64_t frameBytes;
};

// The sum of one channel's working values and of their squares, exact in 64
// bits for 16-bit values and up to 2^31 frames.
struct ChannelSums {
    int64_t sum;
    int64_t squares;
};

// How one channel is read for the resampler: (value - mean) * gain / 2^16,
// rounded.
constexpr int kGainBits = 16;

struct ChannelScale {
    int32_t channel;
    int32_t mean;
    int64_t gain;
};

struct SampleAccess {
    // Every channel's sums, in one pass over the frames.
    void (*sumValues)(const Layout& layout, std::vector<ChannelSums>& sums);
    // How often each working value occurs in one channel, counts[value - kWorkingLow].
    void (*countValues)(const Layout& layout, int32_t channel, std::vector<uint32_t>& counts);
    // The `count` frames from `first` on, of the scale's channel, scaled and
    // within -32767..32767; frames before the first and after the last are
    // the mean, 0.
    void (*fillPiece)(const Layout& layout, const ChannelScale& scale, int64_t first, int32_t count,
                      int16_t* into);
};

// The operations for a format that isConvertible takes.
SampleAccess accessFor(const WaveFormat& format);
