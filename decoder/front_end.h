// The signal front end of tapescan: turns the samples of a recording into
// signed values around their DC estimate and scans them once for confirmed
// edges, handing the half-cycles between them and the end of each block to a
// decoder. Everything it passes on is counted in samples.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The DC estimate of the samples as read: the integer mean, truncated toward
// zero, of their signed values (byte - 128). `count` > 0. The samples are
// left as they are; the scan reads them the same way.
float dcEstimate(const int8_t* samples, int32_t count);

// What the scan hands its edges to: a decoder, or what stands for one (the
// decoder behind tapescan's reports, a test's recorder). onHalfCycle and
// onBlockEnd return whether the scan goes on; endTimeout is read after them.
template <typename Decoder>
concept ScanDecoder = requires(Decoder& decoder, int32_t samples) {
    { decoder.onHalfCycle(samples, samples) } -> std::same_as<bool>;
    { decoder.onBlockEnd(samples) } -> std::same_as<bool>;
    { std::as_const(decoder).endTimeout() } -> std::same_as<int32_t>;
};

// Which runs confirm an edge. AnyChange, as 8-bit recordings have always been
// read: a run after any change of class. NewClass, for converted captures: a
// run of the class that the last edge confirmed is no edge, so a glitch of a
// few samples across the level inside a half-cycle leaves it whole.
enum class EdgeRule : uint8_t { AnyChange, NewClass };

// Scans the samples as read once, in order. An edge is confirmed at the sixth
// sample of a run of one class (high: byte - 128 - dc >= 0), as `rule` says;
// each edge after the first goes to onHalfCycle. After every sample endTimeout is tested:
// armed, and more samples than it since the last edge, that sample goes to
// onBlockEnd, which must disarm it. True when the scan reached the last
// sample, false when the decoder stopped it.
template <EdgeRule rule = EdgeRule::AnyChange, ScanDecoder Decoder>
bool scanSamples(const int8_t* samples, int32_t count, float dc, Decoder& decoder);

// The same scan of the samples from `begin` to before `end` only, positions
// counted from `samples` still: a recording scanned in parts around its fast
// part. The first edge after `begin` starts the half-cycles anew.
template <EdgeRule rule = EdgeRule::AnyChange, ScanDecoder Decoder>
bool scanSampleRange(const int8_t* samples, int32_t begin, int32_t end, float dc, Decoder& decoder);

// The scan's word-wise classification, for its template below.
namespace edgeScan {

// The sample of a run, counted from 0, that confirms its edge.
constexpr int32_t kConfirmingSample = 5;

// Samples classified at once, one bit each.
constexpr int32_t kWordSamples = 64;

// Bit k is set when samples[k] is high: its byte less 128, the signed value,
// at least highFrom. The comparisons vectorise; each 8 of their 0/1 bytes are
// then read as one word, byte k at bits 8k whatever the byte order, and
// gathered into one byte by a multiplication, byte k becoming bit k. The
// plain form, for the last, padded word and where no vector unit is known.
inline uint64_t highMaskPlain(const int8_t* samples, int32_t highFrom) {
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
inline uint64_t highMask(const int8_t* samples, int32_t highFrom) {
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

#else

inline uint64_t highMask(const int8_t* samples, int32_t highFrom) {
    return highMaskPlain(samples, highFrom);
}

#endif

}  // namespace edgeScan

template <EdgeRule rule, ScanDecoder Decoder>
bool scanSamples(const int8_t* samples, int32_t count, float dc, Decoder& decoder) {
    return scanSampleRange<rule>(samples, 0, count, dc, decoder);
}

template <EdgeRule rule, ScanDecoder Decoder>
bool scanSampleRange(const int8_t* samples, int32_t begin, int32_t end, float dc,
                     Decoder& decoder) {
    using namespace edgeScan;
    // DC is a whole number, so byte - 128 - DC >= 0 is exactly this integer test.
    const int32_t highFrom = static_cast<int32_t>(dc);
    int32_t previousEdge = -1;
    // The class of the last confirmed edge's run, for NewClass: none yet.
    int32_t previousClass = -1;

    // The end-of-block test after every sample, for the samples after the
    // last edge and before `until`; false when the decoder stops the scan.
    // endTimeout changes only inside the decoder's calls, so the first sample
    // at which the test passes is known in advance, and onBlockEnd disarms
    // the timeout there.
    auto goesOnAfterBlockEndsBefore = [&](int64_t until) {
        const int32_t timeout = decoder.endTimeout();
        const int64_t due = int64_t{previousEdge} + timeout + 1;
        return timeout <= 0 || due >= until || decoder.onBlockEnd(static_cast<int32_t>(due));
    };

    // A run of one class confirms an edge at its sixth sample: the sample
    // five after a change of class, with no change since. Bit k of `changes`
    // is set when sample base + k has another class than the one before it;
    // before the first sample the class is low, as if a low run had begun at
    // -1, and `recent` holds the changes of the five samples before the word
    // in its top bits.
    uint64_t previousHigh = 0;
    uint64_t recent = uint64_t{1} << 63;
    for (int64_t base = begin; base < end; base += kWordSamples) {
        uint64_t high;
        uint64_t inRecording = ~uint64_t{0};
        if (end - base >= kWordSamples) {
            high = highMask(samples + base, highFrom);
        } else {
            // The last word is padded with the last sample, which adds no
            // change; no edge is confirmed past the samples.
            int8_t tail[kWordSamples];
            std::memset(tail, samples[end - 1], sizeof tail);
            std::memcpy(tail, samples + base, static_cast<size_t>(end - base));
            high = highMaskPlain(tail, highFrom);
            inRecording >>= kWordSamples - (end - base);
        }
        const uint64_t changes = high ^ (high << 1 | previousHigh);
        previousHigh = high >> (kWordSamples - 1);
        // The change 5 samples back, and none in the 4 after it or here.
        auto back = [&](int shift) { return changes << shift | recent >> (kWordSamples - shift); };
        uint64_t edges = back(kConfirmingSample) &
                         ~(changes | back(1) | back(2) | back(3) | back(4)) & inRecording;
        recent = changes;
        while (edges != 0) {
            const int offset = std::countr_zero(edges);
            const auto edge = static_cast<int32_t>(base + offset);
            edges &= edges - 1;
            if constexpr (rule == EdgeRule::NewClass) {
                const auto runClass = static_cast<int32_t>(high >> offset & 1);
                if (runClass == previousClass) {
                    continue;
                }
                previousClass = runClass;
            }
            // The edge comes before the end-of-block test of its sample.
            if (!goesOnAfterBlockEndsBefore(edge) ||
                (previousEdge >= 0 && !decoder.onHalfCycle(edge - previousEdge, edge))) {
                return false;
            }
            previousEdge = edge;
        }
    }
    return goesOnAfterBlockEndsBefore(end);
}
