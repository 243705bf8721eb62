#include "front_end.h"

#include <algorithm>

namespace {

#if defined(__SSE2__)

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
