#include "front_end.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "block_decoder.h"

namespace {

// The sample of a run, counted from 0, that confirms its edge.
constexpr int32_t kConfirmingSample = 5;

// Samples classified at once, one bit each.
constexpr int32_t kWordSamples = 64;

// Bit k is set when samples[k] is high, for 64 samples. The comparisons
// vectorise; each 8 of their 0/1 bytes are then gathered into one byte by a
// multiplication, byte k (in a little-endian load) becoming bit k.
uint64_t highMask(const int8_t* samples, int32_t highFrom) {
    static_assert(std::endian::native == std::endian::little);
    uint8_t isHigh[kWordSamples];
    for (int32_t k = 0; k < kWordSamples; ++k) {
        isHigh[k] = samples[k] >= highFrom ? 1 : 0;
    }
    uint64_t mask = 0;
    for (int32_t group = 0; group < kWordSamples / 8; ++group) {
        uint64_t bytes;
        std::memcpy(&bytes, isHigh + 8 * group, sizeof bytes);
        mask |= (bytes * 0x0102040810204080u) >> 56 << (8 * group);
    }
    return mask;
}

}  // namespace

float convertSamples(int8_t* samples, int32_t count) {
    // The sum is exact in 64 bits for any count (within 2^24 samples it equals
    // a 32-bit sum). Partial sums over 2^16 samples cannot leave 32 bits, and
    // the loop that forms them vectorises well.
    constexpr int32_t kPartialSamples = 1 << 16;
    int64_t sum = 0;
    for (int64_t start = 0; start < count; start += kPartialSamples) {
        const int64_t end = std::min<int64_t>(count, start + kPartialSamples);
        int32_t partial = 0;
        for (int64_t i = start; i < end; ++i) {
            const int value = static_cast<uint8_t>(samples[i]) - 128;
            samples[i] = static_cast<int8_t>(value);
            partial += value;
        }
        sum += partial;
    }
    return static_cast<float>(sum / count);
}

void scanSamples(const int8_t* samples, int32_t count, float dc) {
    // DC is a whole number, so sample - DC >= 0 is exactly this integer test.
    const int32_t highFrom = static_cast<int32_t>(dc);

    // The scan goes run by run: a run of one class that starts at runStart
    // confirms an edge at its sixth sample if it lasts that long. Before the
    // first sample the class is low, as if a low run had begun at -1.
    int64_t runStart = -1;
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
    // The run ends before sample `end`, where the class changes or the
    // samples end. Its edge comes before the end-of-block test of its sample.
    auto endRun = [&](int64_t end) {
        if (end - runStart > kConfirmingSample) {
            const auto edge = static_cast<int32_t>(runStart + kConfirmingSample);
            testBlockEndsBefore(edge);
            if (previousEdge >= 0) {
                onHalfCycle(edge - previousEdge, edge);
            }
            previousEdge = edge;
        }
        runStart = end;
    };

    uint64_t previousHigh = 0;
    for (int64_t base = 0; base < count; base += kWordSamples) {
        uint64_t high;
        if (count - base >= kWordSamples) {
            high = highMask(samples + base, highFrom);
        } else {
            // The last word is padded with the last sample, which adds no change.
            int8_t tail[kWordSamples];
            std::memset(tail, samples[count - 1], sizeof tail);
            std::memcpy(tail, samples + base, static_cast<size_t>(count - base));
            high = highMask(tail, highFrom);
        }
        // Bit k: sample base + k has another class than the sample before it.
        uint64_t changes = high ^ (high << 1 | previousHigh);
        previousHigh = high >> (kWordSamples - 1);
        while (changes != 0) {
            endRun(base + std::countr_zero(changes));
            changes &= changes - 1;
        }
    }
    endRun(count);
    testBlockEndsBefore(count);
}
