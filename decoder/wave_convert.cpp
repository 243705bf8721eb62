#include "wave_convert.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kLowestRate = 4000;
constexpr uint32_t kHighestRate = 768000;

// Every sample is first read as a 16-bit working value: ample for a signal
// whose sign changes are all that count, and one width for every format.
constexpr int32_t kWorkingLow = -32768;
constexpr int32_t kWorkingHigh = 32767;
constexpr int32_t kWorkingValues = kWorkingHigh - kWorkingLow + 1;

// The 99.9th percentile of the magnitudes becomes this level around 128, the
// amplitude tapecast writes; a click above it does not set the gain.
constexpr int32_t kPercentileLevel = 100;
constexpr int64_t kPercentilePerMille = 999;

// The interpolator: a windowed sinc (Lanczos, a = 4) of 8 taps, the frames
// from 3 before the position to 4 after it, tabled for 256 positions between
// two frames, each at the middle of its span, with coefficients of 14
// fraction bits that add up to exactly 1.
constexpr int kTaps = 8;
constexpr int kTapsBefore = 3;
constexpr int kPhaseBits = 8;
constexpr int kPhases = 1 << kPhaseBits;
constexpr int kCoefficientBits = 14;

// Frames read into the working buffer at a time, so that the converted
// channel is never held whole beside the samples.
constexpr int32_t kPieceFrames = 1 << 14;

// Fixed point with 30 fraction bits, for the interpolator's table.
constexpr int kFractionBits = 30;
constexpr int64_t kOne = int64_t{1} << kFractionBits;
constexpr int64_t kPi = 3373259426;  // pi, rounded

// sin(pi a) for a from -1 to 1, by its Taylor series on 0 to 1/2. The shifts
// of negative values round toward minus infinity, which C++20 defines.
constexpr int64_t sinPi(int64_t a) {
    if (a < 0) {
        return -sinPi(-a);
    }
    if (a > kOne / 2) {
        a = kOne - a;
    }
    const int64_t y = a * kPi >> kFractionBits;
    const int64_t ySquared = y * y >> kFractionBits;
    int64_t term = y;
    int64_t sum = y;
    for (int64_t n = 2; term != 0; n += 2) {
        term = -(term * ySquared >> kFractionBits) / (n * (n + 1));
        sum += term;
    }
    return sum;
}

// sin(pi x) / (pi x) for x from -4 to 4 that is a multiple of 1/4 of a
// fraction step at least (so that x / 4 is exact).
constexpr int64_t sinc(int64_t x) {
    if (x == 0) {
        return kOne;
    }
    // sin(pi x) repeats every 2: x into -1 to 1.
    const int64_t reduced = ((x + kOne) % (2 * kOne) + 2 * kOne) % (2 * kOne) - kOne;
    const int64_t piX = (x / 4) * kPi >> (kFractionBits - 2);
    return (sinPi(reduced) << kFractionBits) / piX;
}

using KernelTable = std::array<std::array<int16_t, kTaps>, kPhases>;

constexpr KernelTable makeKernel() {
    KernelTable table{};
    for (int phase = 0; phase < kPhases; ++phase) {
        int32_t total = 0;
        int largest = 0;
        for (int tap = 0; tap < kTaps; ++tap) {
            // The tap's distance from the middle of the phase's span, in
            // halves of a phase step: (tap - 3) - (phase + 1/2) / 256.
            const int64_t halfSteps = int64_t{2 * kPhases} * (tap - kTapsBefore) - (2 * phase + 1);
            const int64_t x = halfSteps * (kOne / (2 * kPhases));
            const int64_t lanczos = sinc(x) * sinc(x / 4) >> kFractionBits;
            const int shift = kFractionBits - kCoefficientBits;
            table[phase][tap] =
                static_cast<int16_t>((lanczos + (int64_t{1} << (shift - 1))) >> shift);
            total += table[phase][tap];
            largest = table[phase][tap] > table[phase][largest] ? tap : largest;
        }
        // What the rounding took from 1 goes to the largest tap.
        table[phase][largest] =
            static_cast<int16_t>(table[phase][largest] + (1 << kCoefficientBits) - total);
    }
    return table;
}

alignas(16) constexpr KernelTable kKernel = makeKernel();

// The sample formats, each read as a working value from its little-endian
// bytes on any processor.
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

struct Layout {
    const uint8_t* data;
    int64_t frames;
    int32_t channels;
    int64_t frameBytes;
};

// How often each working value occurs in one channel. Four tables, taken in
// turn, keep a run of equal values from waiting on its own last count.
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

// What the samples of the converted channel become before they are
// interpolated: (value - mean) * gain / 2^16, rounded, where the gain makes
// the percentile kPercentileLevel << kLevelBits.
constexpr int kLevelBits = 7;
constexpr int kGainBits = 16;

struct ChannelScale {
    int32_t channel;
    int32_t mean;
    int64_t gain;
};

// The frames from `first` on, `count` of them, scaled; frames before the
// first and after the last are the mean, 0.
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

// The sum of one channel's working values and of their squares, exact in 64
// bits for 16-bit values and up to 2^31 frames.
struct ChannelSums {
    int64_t sum;
    int64_t squares;
};

// Every channel's sums in one pass over the frames, a few channels at a time
// in local accumulators, so that each frame's bytes are read once while they
// are in the cache and the sums stay in registers.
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

struct SampleAccess {
    void (*sumValues)(const Layout&, std::vector<ChannelSums>&);
    void (*countValues)(const Layout&, int32_t, std::vector<uint32_t>&);
    void (*fillPiece)(const Layout&, const ChannelScale&, int64_t, int32_t, int16_t*);
};

template <typename Sample>
constexpr SampleAccess accessTo() {
    return {&sumValues<Sample>, &countValues<Sample>, &fillPiece<Sample>};
}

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

// The channel with the most energy about its own mean, the first of equals,
// and its scale. The energies come from plain sums, so that a header with
// thousands of channels costs one pass over the data, and only the chosen
// channel's values are counted for its percentile.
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

// A scaled value with kCoefficientBits more fraction bits as a sample:
// rounded, around 128 and within a byte.
constexpr int kSumShift = kCoefficientBits + kLevelBits;

uint8_t toSample(int32_t sum) {
    const int32_t level = (sum + (1 << (kSumShift - 1))) >> kSumShift;
    return static_cast<uint8_t>(std::clamp(128 + level, 0, 255));
}

// The frames as they are, one sample each.
void keepRate(const SampleAccess& access, const Layout& layout, const ChannelScale& scale,
              uint8_t* out) {
    std::vector<int16_t> piece(kPieceFrames);
    for (int64_t first = 0; first < layout.frames; first += kPieceFrames) {
        const auto count =
            static_cast<int32_t>(std::min<int64_t>(kPieceFrames, layout.frames - first));
        access.fillPiece(layout, scale, first, count, piece.data());
        for (int32_t i = 0; i < count; ++i) {
            out[first + i] = toSample(piece[static_cast<size_t>(i)] * (1 << kCoefficientBits));
        }
    }
}

// Samples worked out together: their windows and taps, then their sums.
constexpr int kBatch = 8;

#if defined(__SSE2__)

// The batch's 8 dot products at once, each window's 8 frames by its taps in
// pairs (exact: no coefficient reaches -32768), the 4 partial sums of each
// added across, and the sums turned into samples with the same rounding and
// the same saturation as toSample.
void interpolateBatch(const int16_t* const* windows, const int16_t* const* taps, uint8_t* out) {
    __m128i sums[2];
    for (int half = 0; half < 2; ++half) {
        __m128i partial[4];
        for (int i = 0; i < 4; ++i) {
            const int n = 4 * half + i;
            partial[i] =
                _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(windows[n])),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(taps[n])));
        }
        const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(partial[0], partial[1]),
                                         _mm_unpackhi_epi32(partial[0], partial[1]));
        const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(partial[2], partial[3]),
                                         _mm_unpackhi_epi32(partial[2], partial[3]));
        const __m128i total = _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
        sums[half] =
            _mm_srai_epi32(_mm_add_epi32(total, _mm_set1_epi32(1 << (kSumShift - 1))), kSumShift);
    }
    const __m128i levels = _mm_add_epi16(_mm_packs_epi32(sums[0], sums[1]), _mm_set1_epi16(128));
    const __m128i bytes = _mm_packus_epi16(levels, levels);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
}

#else

void interpolateBatch(const int16_t* const* windows, const int16_t* const* taps, uint8_t* out) {
    for (int n = 0; n < kBatch; ++n) {
        int32_t sum = 0;
        for (int k = 0; k < kTaps; ++k) {
            sum += windows[n][k] * taps[n][k];
        }
        out[n] = toSample(sum);
    }
}

#endif

// Output sample j lies at frame j * rate / kScanningRate: the frame at or
// before it, and the fraction past it in 1/kScanningRate of a frame, which
// picks the phase of the table. Each step moves on by less than one frame.
// The samples are worked out in batches; the last batch may run past the
// end into a spare.
void resample(const SampleAccess& access, const Layout& layout, const ChannelScale& scale,
              uint32_t rate, uint8_t* out, int32_t length) {
    // remainder * 2^kPhaseBits / kScanningRate, as a multiplication.
    const uint64_t phaseScale = (uint64_t{kPhases} << 32) / kScanningRate;
    // A piece holds the frames of a whole number of batches and their taps.
    constexpr int32_t kPieceLength = kPieceFrames + kBatch + kTaps;
    std::vector<int16_t> piece(kPieceLength);
    int64_t frame = 0;
    uint32_t remainder = 0;
    for (int32_t j = 0; j < length;) {
        const int64_t pieceStart = frame - kTapsBefore;
        access.fillPiece(layout, scale, pieceStart, kPieceLength, piece.data());
        auto offset = static_cast<int32_t>(frame - pieceStart);
        for (; j < length && offset < kPieceFrames; j += kBatch) {
            const int16_t* windows[kBatch];
            const int16_t* taps[kBatch];
            for (int n = 0; n < kBatch; ++n) {
                windows[n] = piece.data() + offset - kTapsBefore;
                taps[n] = kKernel[static_cast<size_t>(remainder * phaseScale >> 32)].data();
                remainder += rate;
                const bool next = remainder >= kScanningRate;
                offset += next ? 1 : 0;
                remainder -= next ? kScanningRate : 0;
            }
            if (length - j >= kBatch) {
                interpolateBatch(windows, taps, out + j);
            } else {
                uint8_t last[kBatch];
                interpolateBatch(windows, taps, last);
                std::copy(last, last + (length - j), out + j);
            }
        }
        frame = pieceStart + offset;
    }
}

}  // namespace

bool isConvertible(const WaveFormat& format) {
    if (format.channels < 1 || format.sampleRate < kLowestRate ||
        format.sampleRate > kHighestRate || format.dataStart < 0) {
        return false;
    }
    const int32_t bits = format.bitsPerSample;
    switch (format.coding) {
        case SampleCoding::Integer:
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
    if (length > std::numeric_limits<int32_t>::max()) {
        return ConvertResult::TooLong;
    }
    std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!samples) {
        return ConvertResult::OutOfMemory;
    }

    const SampleAccess access = accessFor(format);
    const ChannelScale scale = chooseChannel(access, layout);
    const auto outLength = static_cast<int32_t>(length);
    if (format.sampleRate >= kScanningRate) {
        keepRate(access, layout, scale, samples.get());
    } else {
        resample(access, layout, scale, format.sampleRate, samples.get(), outLength);
    }
    converted.samples = std::move(samples);
    converted.length = outLength;
    converted.channel = scale.channel + 1;
    converted.rate = std::max(format.sampleRate, kScanningRate);
    return ConvertResult::Converted;
}
