#include "cassette.h"

#include <array>
#include <bit>
#include <climits>
#include <cstring>

int32_t leaderCycleCount(int32_t milliseconds) {
    // The product wraps modulo 2^32: form it unsigned, then read the pattern
    // back as a signed value (a modular conversion in C++20).
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(milliseconds) * 1000u);
    return product / 769;
}

namespace {

// The samples of each byte value's eight cells, from a table: counting the
// bits of every byte of a large input costs more than looking them up.
int32_t byteSampleCount(uint8_t value) {
    static constexpr std::array<int32_t, 256> counts = [] {
        std::array<int32_t, 256> made{};
        for (int v = 0; v < 256; ++v) {
            const int ones = std::popcount(static_cast<unsigned>(v));
            made[v] =
                ones * cycleLength(kOneBitFrequency) + (8 - ones) * cycleLength(kZeroBitFrequency);
        }
        return made;
    }();
    return counts[value];
}

// The samples of the data bytes' cells, without the checksum byte's.
int64_t dataSampleCount(const uint8_t* bytes, int32_t count) {
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        total += byteSampleCount(bytes[i]);
    }
    return total;
}

uint8_t checksumOf(const uint8_t* bytes, int32_t count) {
    uint8_t checksum = 0xFF;
    for (int32_t i = 0; i < count; ++i) {
        checksum ^= bytes[i];
    }
    return checksum;
}

}  // namespace

int64_t blockSampleCount(const uint8_t* bytes, int32_t count, int32_t leaderMilliseconds) {
    const int32_t leaderCycles = leaderCycleCount(leaderMilliseconds);
    int64_t total = leaderCycles > 0 ? int64_t{leaderCycles} * cycleLength(kLeaderFrequency) : 0;
    total += cycleLength(kSyncFrequency);
    total += dataSampleCount(bytes, count);
    total += byteSampleCount(checksumOf(bytes, count));
    total += cycleLength(kEndFrequency);
    return total;
}

void appendCycle(ByteBuffer& buffer, int32_t frequency) {
    appendCycleAt(buffer, frequency, kSynthesisRate);
}

void appendCycleAt(ByteBuffer& buffer, int32_t frequency, int32_t rate) {
    const int32_t length = cycleLengthAt(frequency, rate);
    const int32_t highHalf = length / 2;
    appendRepeatedToBuffer(buffer, kHighLevel, highHalf);
    appendRepeatedToBuffer(buffer, kLowLevel, length - highHalf);
}

namespace {

// The eight bit cells of `value`, most significant bit first.
void appendBitCells(ByteBuffer& buffer, uint8_t value, int32_t rate = kSynthesisRate) {
    for (int bit = 7; bit >= 0; --bit) {
        appendCycleAt(buffer, (value >> bit) & 1 ? kOneBitFrequency : kZeroBitFrequency, rate);
    }
}

// The cells of every byte value, made once: copying a byte's 176 to 352
// samples at once is several times faster than sixteen half-cycle appends.
const ByteBuffer& bitCellsOf(uint8_t value) {
    static const std::array<ByteBuffer, 256> cells = [] {
        std::array<ByteBuffer, 256> made;
        for (int v = 0; v < 256; ++v) {
            appendBitCells(made[v], static_cast<uint8_t>(v));
        }
        return made;
    }();
    return cells[value];
}

}  // namespace

void appendByte(ByteBuffer& buffer, uint8_t value) {
    const ByteBuffer& cells = bitCellsOf(value);
    appendBytesToBuffer(buffer, cells.data, cells.length);
}

namespace {

void appendBlock(ByteBuffer& buffer, const uint8_t* bytes, int32_t count,
                 int32_t leaderMilliseconds, int32_t rate = kSynthesisRate) {
    const int32_t leaderCycles = leaderCycleCount(leaderMilliseconds);
    for (int32_t i = 0; i < leaderCycles; ++i) {
        appendCycleAt(buffer, kLeaderFrequency, rate);
    }
    appendCycleAt(buffer, kSyncFrequency, rate);
    if (rate != kSynthesisRate) {
        // The cells made at this rate; the tables hold kSynthesisRate's.
        for (int32_t i = 0; i < count; ++i) {
            appendBitCells(buffer, bytes[i], rate);
        }
        appendBitCells(buffer, checksumOf(bytes, count), rate);
        appendCycleAt(buffer, kEndFrequency, rate);
        return;
    }
    // The data bytes' cells laid out in place, in room made for all of them
    // at once.
    uint8_t* cellsAt = extendBuffer(buffer, dataSampleCount(bytes, count));
    for (int32_t i = 0; i < count; ++i) {
        const ByteBuffer& cells = bitCellsOf(bytes[i]);
        std::memcpy(cellsAt, cells.data, static_cast<size_t>(cells.length));
        cellsAt += cells.length;
    }
    appendByte(buffer, checksumOf(bytes, count));
    appendCycle(buffer, kEndFrequency);
}

}  // namespace

int64_t signalSampleCount(std::span<const CassetteBlock> blocks, int32_t leaderMilliseconds) {
    int64_t total = 0;
    for (const CassetteBlock& block : blocks) {
        total += blockSampleCount(block.bytes, block.count, leaderMilliseconds);
    }
    return total;
}

ByteBuffer encodeCassetteBlocks(std::span<const CassetteBlock> blocks, int32_t leaderMilliseconds) {
    ByteBuffer buffer;
    // The storage for the whole signal at once: no reallocation, and fresh
    // zeroed pages that the appends need not clear first.
    reserveBufferStorage(buffer, signalSampleCount(blocks, leaderMilliseconds));
    for (const CassetteBlock& block : blocks) {
        appendBlock(buffer, block.bytes, block.count, leaderMilliseconds);
    }
    return buffer;
}

void appendCassetteBlockAt(ByteBuffer& buffer, const CassetteBlock& block,
                           int32_t leaderMilliseconds, int32_t rate) {
    appendBlock(buffer, block.bytes, block.count, leaderMilliseconds, rate);
}

ByteBuffer encodeCassette(const uint8_t* bytes, int32_t count, int32_t leaderMilliseconds) {
    const CassetteBlock block{bytes, count};
    return encodeCassetteBlocks({&block, 1}, leaderMilliseconds);
}

namespace {

// The leader cycles that last `tenths` of a second at `rate`, and at least
// one: the samples of that time, counted ten times over, against the samples
// of ten cycles, rounded up.
int64_t leaderCyclesLasting(int32_t tenths, int32_t rate) {
    const int64_t tenfoldSamples = int64_t{tenths} * rate;
    const int64_t samplesOfTenCycles = int64_t{10} * cycleLength(kLeaderFrequency);
    const int64_t cycles = (tenfoldSamples + samplesOfTenCycles - 1) / samplesOfTenCycles;
    return cycles > 1 ? cycles : 1;
}

bool leaderLasts(int32_t tenths, int32_t leaderMilliseconds, int32_t rate) {
    return leaderCycleCount(leaderMilliseconds) >= leaderCyclesLasting(tenths, rate);
}

int32_t leastLeaderLasting(int32_t tenths, int32_t rate) {
    // leaderCycleCount is milliseconds x 1000 / 769, rounded down.
    const int64_t milliseconds =
        (leaderCyclesLasting(tenths, rate) * kLeaderFrequency + 999) / 1000;
    return milliseconds <= kLargestUnwrappedLeader ? static_cast<int32_t>(milliseconds) : 0;
}

}  // namespace

bool leaderIsLongEnoughForLoad(int32_t leaderMilliseconds, int32_t rate) {
    return leaderLasts(kLoadLeaderTenthsOfSeconds, leaderMilliseconds, rate);
}

int32_t leastLoadLeaderMilliseconds(int32_t rate) {
    return leastLeaderLasting(kLoadLeaderTenthsOfSeconds, rate);
}

bool leaderIsLongEnoughForRead(int32_t leaderMilliseconds, int32_t rate) {
    return leaderLasts(kReadLeaderTenthsOfSeconds, leaderMilliseconds, rate);
}

int32_t leastReadLeaderMilliseconds(int32_t rate) {
    return leastLeaderLasting(kReadLeaderTenthsOfSeconds, rate);
}
