#include "front_end.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "block_decoder.h"

namespace {

// The sample of a run, counted from 0, that confirms its edge.
constexpr int32_t kConfirmingSample = 5;

// Samples classified at once, one bit each.
constexpr int32_t kWordSamples = 64;

// Bit k is set when samples[k] is high: its byte less 128, the signed value,
// at least highFrom. The comparisons vectorise; each 8 of their 0/1 bytes are
// then read as one word, byte k at bits 8k whatever the byte order, and
// gathered into one byte by a multiplication, byte k becoming bit k. The
// plain form, for the last, padded word and where no vector unit is known.
uint64_t highMaskPlain(const int8_t* samples, int32_t highFrom) {
    uint8_t isHigh[kWordSamples];
    for (int32_t k = 0; k < kWordSamples; ++k) {
        isHigh[k] = static_cast<uint8_t>(samples[k]) - 128 >= highFrom ? 1 : 0;
    }
    uint64_t mask = 0;
    for (int32_t group = 0; group < kWordSamples / 8; ++group) {
        // Shifts rather than a copy of the bytes, which would put byte k
        // elsewhere on a big-endian machine; on a little-endian one compilers
        // make this the same single load.
        uint64_t bytes = 0;
        for (int32_t k = 0; k < 8; ++k) {
            bytes |= uint64_t{isHigh[8 * group + k]} << (8 * k);
        }
        mask |= (bytes * 0x0102040810204080u) >> 56 << (8 * group);
    }
    return mask;
}

#if defined(__SSE2__)

// The same mask 16 samples at a time. Flipping a byte's top bit gives its
// value less 128 as a signed byte; the low ones are those below highFrom
// (in -128..127, as the mean of such values is).
uint64_t highMask(const int8_t* samples, int32_t highFrom) {
    const __m128i topBit = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i threshold = _mm_set1_epi8(static_cast<char>(highFrom));
    uint64_t low = 0;
    for (int32_t part = 0; part < kWordSamples / 16; ++part) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * part));
        const __m128i values = _mm_xor_si128(bytes, topBit);
        const auto lowBits =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(threshold, values)));
        low |= uint64_t{lowBits} << (16 * part);
    }
    return ~low;
}

// The sum of the bytes, 16 at a time into four 64-bit sums per pass, which
// cannot overflow for any count.
uint64_t sumOfBytes(const uint8_t* bytes, int32_t count) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[4] = {zero, zero, zero, zero};
    int32_t i = 0;
    for (; count - i >= 64; i += 64) {
        for (int32_t part = 0; part < 4; ++part) {
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * part));
            sums[part] = _mm_add_epi64(sums[part], _mm_sad_epu8(chunk, zero));
        }
    }
    const __m128i all =
        _mm_add_epi64(_mm_add_epi64(sums[0], sums[1]), _mm_add_epi64(sums[2], sums[3]));
    uint64_t lanes[2];
    std::memcpy(lanes, &all, sizeof lanes);
    uint64_t sum = lanes[0] + lanes[1];
    for (; i < count; ++i) {
        sum += bytes[i];
    }
    return sum;
}

#else

uint64_t highMask(const int8_t* samples, int32_t highFrom) {
    return highMaskPlain(samples, highFrom);
}

// Partial sums over 2^16 bytes cannot leave 32 bits, and the loop that forms
// them vectorises well.
uint64_t sumOfBytes(const uint8_t* bytes, int32_t count) {
    constexpr int32_t kPartialBytes = 1 << 16;
    uint64_t sum = 0;
    for (int32_t start = 0; start < count;) {
        const int32_t end = start + std::min(count - start, kPartialBytes);
        uint32_t partial = 0;
        for (int32_t i = start; i < end; ++i) {
            partial += bytes[i];
        }
        sum += partial;
        start = end;
    }
    return sum;
}

#endif

}  // namespace

float dcEstimate(const int8_t* samples, int32_t count) {
    // The signed values sum to the bytes' sum less 128 for each sample, exact
    // in 64 bits for any count. The pieces are summed from the last to the
    // first, so that the scan, which starts at the front, finds as many of
    // its first samples as fit still in the cache.
    constexpr int32_t kPiece = 1 << 20;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    uint64_t byteSum = 0;
    for (int32_t end = count; end > 0;) {
        const int32_t start = end > kPiece ? end - kPiece : 0;
        byteSum += sumOfBytes(bytes + start, end - start);
        end = start;
    }
    const int64_t sum = static_cast<int64_t>(byteSum) - int64_t{128} * count;
    return static_cast<float>(sum / count);
}

void scanSamples(const int8_t* samples, int32_t count, float dc) {
    // DC is a whole number, so byte - 128 - DC >= 0 is exactly this integer test.
    const int32_t highFrom = static_cast<int32_t>(dc);
    int32_t previousEdge = -1;

    // The end-of-block test after every sample, for the samples after the
    // last edge and before `until`. endTimeout changes only inside the calls,
    // so the first sample at which the test passes is known in advance, and
    // onBlockEnd disarms the timeout there.
    auto testBlockEndsBefore = [&](int64_t until) {
        const int64_t due = int64_t{previousEdge} + endTimeout + 1;
        if (endTimeout > 0 && due < until) {
            onBlockEnd(static_cast<int32_t>(due));
        }
    };

    // A run of one class confirms an edge at its sixth sample: the sample
    // five after a change of class, with no change since. Bit k of `changes`
    // is set when sample base + k has another class than the one before it;
    // before the first sample the class is low, as if a low run had begun at
    // -1, and `recent` holds the changes of the five samples before the word
    // in its top bits.
    uint64_t previousHigh = 0;
    uint64_t recent = uint64_t{1} << 63;
    for (int64_t base = 0; base < count; base += kWordSamples) {
        uint64_t high;
        uint64_t inRecording = ~uint64_t{0};
        if (count - base >= kWordSamples) {
            high = highMask(samples + base, highFrom);
        } else {
            // The last word is padded with the last sample, which adds no
            // change; no edge is confirmed past the samples.
            int8_t tail[kWordSamples];
            std::memset(tail, samples[count - 1], sizeof tail);
            std::memcpy(tail, samples + base, static_cast<size_t>(count - base));
            high = highMaskPlain(tail, highFrom);
            inRecording >>= kWordSamples - (count - base);
        }
        const uint64_t changes = high ^ (high << 1 | previousHigh);
        previousHigh = high >> (kWordSamples - 1);
        // The change 5 samples back, and none in the 4 after it or here.
        auto back = [&](int shift) { return changes << shift | recent >> (kWordSamples - shift); };
        uint64_t edges = back(kConfirmingSample) &
                         ~(changes | back(1) | back(2) | back(3) | back(4)) & inRecording;
        recent = changes;
        while (edges != 0) {
            const auto edge = static_cast<int32_t>(base + std::countr_zero(edges));
            // The edge comes before the end-of-block test of its sample.
            testBlockEndsBefore(edge);
            if (previousEdge >= 0) {
                onHalfCycle(edge - previousEdge, edge);
            }
            previousEdge = edge;
            edges &= edges - 1;
        }
    }
    testBlockEndsBefore(count);
}
