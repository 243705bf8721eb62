// Turns a capture whose header names another sample format than 8-bit
// unsigned mono (16, 24 or 32-bit, float, several channels) into the 8-bit
// unsigned mono samples that the scan reads: the loudest channel, its mean
// taken off, its level set by its 99.9th percentile, and below 96000 samples
// a second resampled up to that rate. All in integer arithmetic, so that every
// processor and compiler makes the same samples. The steps: sample_formats.h
// reads the samples, level.h chooses the channel and its gain, resampler.h
// makes the samples at the scanning rate.
#pragma once

#include <cstdint>
#include <memory>

#include "wave_header.h"

// True when the header names samples that are converted: PCM of 16, 24 or 32
// bits, IEEE float of 32 or 64 bits, or 8-bit PCM of more than one channel,
// at 4000 to 768000 samples a second.
bool isConvertible(const WaveFormat& format);

// How many samples `frames` frames (at least 1) at `rate` become: below
// kScanningRate, as many at that rate as the frames span, the first on the
// first frame; at or above it, one each.
int64_t convertedLength(int64_t frames, uint32_t rate);

struct ConvertedSamples {
    std::unique_ptr<uint8_t[]> samples;
    int32_t length = 0;
    // The channel taken, counted from 1, and the rate of the samples.
    int32_t channel = 0;
    uint32_t rate = 0;
};

enum class ConvertResult {
    Converted,
    // Not one whole frame in the data.
    NoFrames,
    // More than 2147483647 samples once converted.
    TooLong,
    OutOfMemory,
};

// Converts the `bytes` bytes of a data chunk in `format` (isConvertible); a
// partial last frame is left out. Anything but Converted leaves `converted`
// empty.
ConvertResult convertWave(const uint8_t* data, int64_t bytes, const WaveFormat& format,
                          ConvertedSamples& converted);

// The peak level in dBFS of channel `channel` (counted from 0) of the data
// chunk over the frames from `first` up to `end`, as read from the capture
// before any conversion; -inf over silence or no frames.
double peakDbfs(const uint8_t* data, int64_t bytes, const WaveFormat& format, int32_t channel,
                int64_t first, int64_t end);

// The frame of the data chunk that converted sample `position` was made at.
int64_t frameOfConverted(int64_t position, uint32_t rate);
