#include "sample_formats.h"

#include <algorithm>

namespace {

// The sample formats, each read as a working value.
struct Unsigned8 {
    static constexpr int kBytes = 1;
    static int32_t read(const uint8_t* at) { return (at[0] - 128) * 256; }
};

struct Signed16 {
    static constexpr int kBytes = 2;
    static int32_t read(const uint8_t* at) {
        return static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
    }
};

// The wider integers give their top 16 bits.
struct Signed24 {
    static constexpr int kBytes = 3;
    static int32_t read(const uint8_t* at) { return Signed16::read(at + 1); }
};

struct Signed32 {
    static constexpr int kBytes = 4;
    static int32_t read(const uint8_t* at) { return Signed16::read(at + 2); }
};

// mantissa * 2^-shift, to the nearest whole number, signed and within the
// working range: a float of 1.0 is 32768 before that limit.
int32_t scaledMagnitude(bool negative, uint64_t mantissa, int32_t shift) {
    uint64_t magnitude = uint64_t{1} << 15;
    if (shift >= 64) {
        magnitude = 0;
    } else if (shift > 0) {
        magnitude = std::min(magnitude, (mantissa + (uint64_t{1} << (shift - 1))) >> shift);
    }
    const auto value = static_cast<int32_t>(magnitude);
    return negative ? -value : std::min(value, kWorkingHigh);
}

// Floats from their bit fields, never through the processor's floating
// point. Zeros and subnormals are far below one working step.
struct Float32 {
    static constexpr int kBytes = 4;
    static int32_t read(const uint8_t* at) {
        const uint32_t bits =
            uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
        const auto exponent = static_cast<int32_t>(bits >> 23 & 0xFF);
        if (exponent == 0) {
            return 0;
        }
        // (1 + fraction) * 2^(exponent - 127) * 2^15, the fraction 23 bits.
        return scaledMagnitude(bits >> 31 != 0, (bits & 0x7FFFFF) | 0x800000,
                               127 + 23 - 15 - exponent);
    }
};

struct Float64 {
    static constexpr int kBytes = 8;
    static int32_t read(const uint8_t* at) {
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) {
            bits = bits << 8 | at[i];
        }
        const auto exponent = static_cast<int32_t>(bits >> 52 & 0x7FF);
        if (exponent == 0) {
            return 0;
        }
        const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
        return scaledMagnitude(bits >> 63 != 0, fraction | uint64_t{1} << 52,
                               1023 + 52 - 15 - exponent);
    }
};

// Four tables, taken in turn, keep a run of equal values from waiting on its
// own last count.
template <typename Sample>
void countValues(const Layout& layout, int32_t channel, std::vector<uint32_t>& counts) {
    constexpr int kTables = 4;
    std::vector<uint32_t> tables(size_t{kTables} * kWorkingValues);
    const uint8_t* at = layout.data + channel * Sample::kBytes;
    int64_t f = 0;
    for (; layout.frames - f >= kTables; f += kTables) {
        for (int t = 0; t < kTables; ++t, at += layout.frameBytes) {
            ++tables[static_cast<size_t>(t * kWorkingValues + Sample::read(at) - kWorkingLow)];
        }
    }
    for (; f < layout.frames; ++f, at += layout.frameBytes) {
        ++tables[static_cast<size_t>(Sample::read(at) - kWorkingLow)];
    }
    counts.assign(kWorkingValues, 0);
    for (int t = 0; t < kTables; ++t) {
        for (int32_t v = 0; v < kWorkingValues; ++v) {
            counts[static_cast<size_t>(v)] += tables[static_cast<size_t>(t * kWorkingValues + v)];
        }
    }
}

template <typename Sample>
void fillPiece(const Layout& layout, const ChannelScale& scale, int64_t first, int32_t count,
               int16_t* into) {
    const int64_t from = std::clamp<int64_t>(first, 0, layout.frames);
    const int64_t to = std::clamp<int64_t>(first + count, 0, layout.frames);
    std::fill(into, into + std::clamp<int64_t>(from - first, 0, count), int16_t{0});
    const uint8_t* at = layout.data + from * layout.frameBytes + scale.channel * Sample::kBytes;
    for (int64_t f = from; f < to; ++f, at += layout.frameBytes) {
        const int64_t scaled =
            ((Sample::read(at) - scale.mean) * scale.gain + (int64_t{1} << (kGainBits - 1))) >>
            kGainBits;
        // Beyond this a sample is past the byte's range whatever its neighbours.
        into[f - first] = static_cast<int16_t>(std::clamp<int64_t>(scaled, -32767, 32767));
    }
    std::fill(into + std::max<int64_t>(to - first, 0), into + count, int16_t{0});
}

// A few channels at a time in local accumulators, so that each frame's bytes
// are read once while they are in the cache and the sums stay in registers.
template <typename Sample>
void sumValues(const Layout& layout, std::vector<ChannelSums>& sums) {
    constexpr int32_t kGroup = 4;
    sums.assign(static_cast<size_t>(layout.channels), ChannelSums{0, 0});
    for (int32_t first = 0; first < layout.channels; first += kGroup) {
        const int32_t count = std::min(kGroup, layout.channels - first);
        int64_t sum[kGroup] = {};
        int64_t squares[kGroup] = {};
        const uint8_t* frame = layout.data + first * Sample::kBytes;
        for (int64_t f = 0; f < layout.frames; ++f, frame += layout.frameBytes) {
            for (int32_t c = 0; c < count; ++c) {
                const int32_t value = Sample::read(frame + c * Sample::kBytes);
                sum[c] += value;
                // At most 2^30: the square of a 16-bit value fits 32 bits.
                squares[c] += static_cast<uint32_t>(value * value);
            }
        }
        for (int32_t c = 0; c < count; ++c) {
            sums[static_cast<size_t>(first + c)] = {sum[c], squares[c]};
        }
    }
}

template <typename Sample>
constexpr SampleAccess accessTo() {
    return {&sumValues<Sample>, &countValues<Sample>, &fillPiece<Sample>};
}

}  // namespace

SampleAccess accessFor(const WaveFormat& format) {
    if (format.coding == SampleCoding::Float) {
        return format.bitsPerSample == 32 ? accessTo<Float32>() : accessTo<Float64>();
    }
    switch (format.bitsPerSample) {
        case 8:
            return accessTo<Unsigned8>();
        case 16:
            return accessTo<Signed16>();
        case 24:
            return accessTo<Signed24>();
        default:
            return accessTo<Signed32>();
    }
}
