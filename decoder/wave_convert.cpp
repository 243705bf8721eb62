/*
 * Turns a chunk of recorded sound into 8-bit samples, and measures levels and positions against
 * the original frames. The conversion sizes its output, allocates it, chooses a channel and gain
 * over the whole input, and then either keeps the rate or resamples. No state is held between
 * calls, so the position mapping relies on being given the same source rate as the conversion.
 * Formats must pass the convertibility test first, since the frame size derived from them is a
 * divisor.
 */
#include "wave_convert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "level.h"
#include "resampler.h"
#include "sample_formats.h"

bool isConvertible(const WaveFormat& format) {
    if (format.channels < 1 || format.sampleRate < kLowestRate ||
        format.sampleRate > kHighestRate || format.dataStart < 0) {
        return false;
    }
    const int32_t bits = format.bitsPerSample;
    switch (format.coding) {
        case SampleCoding::Integer:
            // 8-bit mono is refused because it is read byte by byte without conversion.
            return bits == 16 || bits == 24 || bits == 32 || (bits == 8 && format.channels > 1);
        case SampleCoding::Float:
            return bits == 32 || bits == 64;
        case SampleCoding::Other:
            break;
    }
    return false;
}

int64_t convertedLength(int64_t frames, uint32_t rate) {
    if (rate >= kScanningRate) {
        return frames;
    }
    // The last sample must not lie past the last frame: 442 frames at 44100 span 441 intervals,
    // giving 960 + 1 = 961 samples.
    return (frames - 1) * kScanningRate / rate + 1;
}

ConvertResult convertWave(const uint8_t* data, int64_t bytes, const WaveFormat& format,
                          ConvertedSamples& converted) {
    const int64_t frameBytes = int64_t{format.bitsPerSample / 8} * format.channels;
    const Layout layout{data, bytes / frameBytes, format.channels, frameBytes};
    if (layout.frames == 0) {
        return ConvertResult::NoFrames;
    }
    const int64_t length = convertedLength(layout.frames, format.sampleRate);
    // Must come before the allocation and the narrowing to int32_t: 1000000000 frames at 44100
    // would become 2176870749 samples.
    if (length > std::numeric_limits<int32_t>::max()) {
        return ConvertResult::TooLong;
    }
    std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!samples) {
        return ConvertResult::OutOfMemory;
    }

    const SampleAccess access = accessFor(format);
    const ChannelScale scale = chooseChannel(access, layout, format.sampleRate);
    const auto outLength = static_cast<int32_t>(length);
    // The same test as in convertedLength, so that keepRate has exactly one output byte for each
    // frame.
    if (format.sampleRate >= kScanningRate) {
        keepRate(access, layout, scale, samples.get());
    } else {
        resample(access, layout, scale, format.sampleRate, samples.get(), outLength);
    }
    // Filled in only here, so the early returns leave the caller's struct untouched.
    converted.samples = std::move(samples);
    converted.length = outLength;
    converted.channel = scale.channel + 1;
    converted.rate = std::max(format.sampleRate, kScanningRate);
    return ConvertResult::Converted;
}

double peakDbfs(const uint8_t* data, int64_t bytes, const WaveFormat& format, int32_t channel,
                int64_t first, int64_t end) {
    const int64_t frameBytes = int64_t{format.bitsPerSample / 8} * format.channels;
    const Layout layout{data, bytes / frameBytes, format.channels, frameBytes};
    const SampleAccess access = accessFor(format);
    // The working values themselves: no mean taken off, a gain of 1.
    const ChannelScale scale{channel, 0, int64_t{1} << kGainBits};
    constexpr int32_t kPiece = 4096;
    int16_t piece[kPiece];
    int32_t peak = 0;
    for (int64_t at = std::max<int64_t>(first, 0); at < std::min(end, layout.frames);
         at += kPiece) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(kPiece, end - at));
        access.fillPiece(layout, scale, at, count, piece);
        for (int32_t k = 0; k < count; ++k) {
            // Widened before abs, as -32768 has no positive int16_t; it gives 32768, which is 0
            // dBFS.
            peak = std::max(peak, std::abs(int32_t{piece[k]}));
        }
    }
    return 20 * std::log10(peak / 32768.0);
}

int64_t frameOfConverted(int64_t position, uint32_t rate) {
    if (rate >= kScanningRate) {
        return position;
    }
    // Rounds down to the frame at or before the sample: at 44100, position 960 gives frame 441 and
    // position 1 gives frame 0.
    return position * rate / kScanningRate;
}
