#include "resampler.h"

#include <algorithm>
#include <array>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "level.h"

namespace {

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

// A scaled value with kCoefficientBits more fraction bits as a sample:
// rounded, around 128 and within a byte.
constexpr int kSumShift = kCoefficientBits + kLevelBits;

uint8_t toSample(int32_t sum) {
    const int32_t level = (sum + (1 << (kSumShift - 1))) >> kSumShift;
    return static_cast<uint8_t>(std::clamp(128 + level, 0, 255));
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

}  // namespace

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

// The frame at or before each sample, and the fraction past it in
// 1/kScanningRate of a frame, which picks the phase of the table. Each step
// moves on by less than one frame. The samples are worked out in batches;
// the last batch may run past the end into a spare.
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
