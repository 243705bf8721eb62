// The cassette signal: one block of leader, sync cycle, data bytes as bit cells,
// checksum byte and end cycle, as 8-bit unsigned square-wave samples; several
// such blocks back to back for programs that are read block by block, and
// the leader that BASIC's LOAD needs before its second block.
#pragma once

#include <cstdint>
#include <span>

#include "common/byte_buffer.h"

constexpr uint8_t kHighLevel = 228;  // midpoint 128 plus the amplitude 100
constexpr uint8_t kLowLevel = 28;    // midpoint 128 minus the amplitude 100

// Cycle lengths are always counted at this rate; -f only labels the output.
constexpr int32_t kSynthesisRate = 44100;

constexpr int32_t kLeaderFrequency = 769;
constexpr int32_t kSyncFrequency = 2200;
constexpr int32_t kOneBitFrequency = 1000;
constexpr int32_t kZeroBitFrequency = 2000;
constexpr int32_t kEndFrequency = 200;

// Samples in one cycle of `frequency` hertz (greater than 0) at `rate`.
constexpr int32_t cycleLengthAt(int32_t frequency, int32_t rate) {
    return rate / frequency;
}

constexpr int32_t cycleLength(int32_t frequency) {
    return cycleLengthAt(frequency, kSynthesisRate);
}

// Leader cycles for a leading tone of `milliseconds`: milliseconds x 1000 / 769,
// the product wrapping modulo 2^32 as a signed 32-bit value. 0 or less: no leader.
int32_t leaderCycleCount(int32_t milliseconds);

// Above this length the leader's millisecond product wraps.
constexpr int32_t kLargestUnwrappedLeader = INT32_MAX / 1000;

// The exact number of samples encodeCassette produces for these arguments,
// in 64 bits so that callers can refuse blocks beyond the 32-bit sample count.
int64_t blockSampleCount(const uint8_t* bytes, int32_t count, int32_t leaderMilliseconds);

// One square-wave cycle: the high half first, the low half one sample longer
// when the cycle length is odd.
void appendCycle(ByteBuffer& buffer, int32_t frequency);
// The same, its length counted at `rate`.
void appendCycleAt(ByteBuffer& buffer, int32_t frequency, int32_t rate);

// The eight bit cells of `value`, most significant bit first.
void appendByte(ByteBuffer& buffer, uint8_t value);

// The whole block for `count` bytes (0 or less: none) and a leading tone of
// `leaderMilliseconds`. The bytes are only read.
ByteBuffer encodeCassette(const uint8_t* bytes, int32_t count, int32_t leaderMilliseconds);

// The bytes of one block in a signal of several.
struct CassetteBlock {
    const uint8_t* bytes = nullptr;
    int32_t count = 0;
};

// The samples of `blocks` in one signal, as blockSampleCount counts each.
int64_t signalSampleCount(std::span<const CassetteBlock> blocks, int32_t leaderMilliseconds);

// The blocks in order, each made as encodeCassette makes it and each with a
// leader of `leaderMilliseconds`: every leader starts right after the end
// cycle before it.
ByteBuffer encodeCassetteBlocks(std::span<const CassetteBlock> blocks, int32_t leaderMilliseconds);

// One block as encodeCassette makes it, appended, with every cycle's length
// counted at `rate` (at kSynthesisRate, the same samples).
void appendCassetteBlockAt(ByteBuffer& buffer, const CassetteBlock& block,
                           int32_t leaderMilliseconds, int32_t rate);

// The monitor's READ, which LOAD calls once per block, waits for the tone,
// lets 3.43-3.76 s of it pass and only then looks for the sync; the second
// block's READ starts about 0.12 s after the first block ends. A leader of
// 4.5 s leaves the second block some slack.
constexpr int32_t kLoadLeaderTenthsOfSeconds = 45;

// True when a leader of `leaderMilliseconds`, as the synthesis makes it
// (wrapped values included), lasts kLoadLeaderTenthsOfSeconds at `rate`
// samples per second; a leader of no cycles never does.
bool leaderIsLongEnoughForLoad(int32_t leaderMilliseconds, int32_t rate);

// The least leader length, without wrapping, for which
// leaderIsLongEnoughForLoad holds at `rate`; 0 when there is none.
int32_t leastLoadLeaderMilliseconds(int32_t rate);

// A block read with the monitor's R command: READ's blind wait of up to
// 3.76 s, plus the moment it takes to start the player after RETURN.
constexpr int32_t kReadLeaderTenthsOfSeconds = 39;

// As leaderIsLongEnoughForLoad and leastLoadLeaderMilliseconds, for
// kReadLeaderTenthsOfSeconds.
bool leaderIsLongEnoughForRead(int32_t leaderMilliseconds, int32_t rate);
int32_t leastReadLeaderMilliseconds(int32_t rate);
