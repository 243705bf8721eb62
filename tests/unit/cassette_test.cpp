/*
 * Checks a cassette signal made of two-level square waves: leader cycles, one sync cycle, the data
 * bytes, a checksum byte and an end cycle. Encoded blocks are compared with signals put together
 * from single cycles, or folded into runs of equal samples. The counting functions are held
 * against the lengths of encoded blocks, while very large signals are counted without being built.
 * The last test judges which leaders are long enough for LOAD.
 */
#include "encoder/cassette.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> samplesOf(const ByteBuffer& buffer) {
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.length);
}

// The block as runs of (level, count), so expectations can be read as cycles.
std::vector<std::pair<uint8_t, int>> runsOf(const ByteBuffer& buffer) {
    std::vector<std::pair<uint8_t, int>> runs;
    for (int32_t i = 0; i < buffer.length; ++i) {
        // A cycle starts high and ends low, so neighbouring cycles never merge into one run: cycle
        // n of a block, counted from 0, lies at runs 2n and 2n + 1.
        if (runs.empty() || runs.back().first != buffer.data[i]) {
            runs.push_back({buffer.data[i], 0});
        }
        ++runs.back().second;
    }
    return runs;
}

}  // namespace

TEST(Cassette, CycleLengthsHighHalfFirst) {
    struct Case {
        int32_t frequency;
        int high;
        int low;
    };
    // A cycle takes 44100 / frequency samples, cut to a whole number, and an odd sample goes to
    // the low half: 44100 / 769 gives 57, so 28 high and 29 low.
    const Case cases[] = {
        {769, 28, 29}, {2200, 10, 10}, {1000, 22, 22}, {2000, 11, 11}, {200, 110, 110}};
    for (const Case& c : cases) {
        ByteBuffer buffer;
        appendCycle(buffer, c.frequency);
        const auto runs = runsOf(buffer);
        ASSERT_EQ(runs.size(), 2u) << c.frequency;
        EXPECT_EQ(runs[0], std::make_pair(kHighLevel, c.high)) << c.frequency;
        EXPECT_EQ(runs[1], std::make_pair(kLowLevel, c.low)) << c.frequency;
    }
}

TEST(Cassette, LeaderCycleCountWrapsLikeA32BitProduct) {
    struct Case {
        int32_t milliseconds;
        int32_t cycles;
    };
    // The count is milliseconds * 1000, wrapped to 32 bits, then divided by 769 and cut towards
    // zero. 3000 gives 3000000 / 769 = 3901. 2147484 gives 2147484000, which wraps to -2147483296
    // and so to -2792566. INT32_MAX wraps to -1000 and gives -1.
    const Case cases[] = {
        {3000, 3901},
        {0, 0},
        {1, 1},
        {2, 2},
        {-1, -1},
        {-2147483, -2792565},
        {2147483, 2792565},
        {2147484, -2792566},
        {-2147484, 2792566},
        {INT32_MAX, -1},
        {INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leaderCycleCount(c.milliseconds), c.cycles) << c.milliseconds;
    }
}

TEST(Cassette, BlockSampleCounts) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    const uint8_t zero[] = {0x00};
    const uint8_t ones[] = {0xFF};
    struct Case {
        const uint8_t* bytes;
        int32_t count;
        int32_t milliseconds;
        int32_t samples;
    };
    // Sync takes 20 samples, a zero bit 22, a one bit 44, the end cycle 220 and a leader cycle 57.
    // The abc bytes and their checksum hold 16 ones and 16 zeros: 20 + 704 + 352 + 220 = 1296. A
    // cycle count of zero or less adds no leader, and a byte count of -4 acts as no data, which
    // leaves the checksum 0xFF with its 352 samples.
    const Case cases[] = {
        {nullptr, 0, 3000, 222949},   {zero, 1, 3000, 223125}, {ones, 1, 3000, 223125},
        {abc, 3, 3000, 223653},       {abc, 3, 0, 1296},       {abc, 3, -5, 1296},
        {abc, 3, 1, 1296 + 57},       {abc, 3, 2, 1296 + 114}, {abc, 3, 2147484, 1296},
        {abc, -4, 0, 20 + 352 + 220},
    };
    for (const Case& c : cases) {
        ByteBuffer block = encodeCassette(c.bytes, c.count, c.milliseconds);
        EXPECT_EQ(block.length, c.samples) << c.count << " bytes, " << c.milliseconds << " ms";
        EXPECT_EQ(blockSampleCount(c.bytes, c.count, c.milliseconds), c.samples);
    }
    // This value wraps to 2792566 leader cycles, about 159 million samples, so the length is
    // computed without encoding the block.
    EXPECT_EQ(blockSampleCount(abc, 3, -2147484), 1296 + int64_t{2792566} * 57);
}

// Zero bytes at the largest block the sample buffer can hold, 2^31 - 1024
// samples, and one step past it, for the leader lengths that reach it.
TEST(Cassette, BlockSampleCountsAtTheLargestBlock) {
    const std::vector<uint8_t> zeros(12201603, 0);
    struct Case {
        int32_t count;
        int32_t milliseconds;
        int64_t samples;
    };
    // A zero byte takes 176 samples; sync, checksum 0xFF and end cycle take 592. The first case is
    // 12201561 * 176 + 592 + 128 * 57 = 2147482624, exactly the limit, and the second lands one
    // sample over.
    const Case cases[] = {
        {12201561, 99, 2147482624},   {12201584, 44, 2147482625}, {12200339, 3000, 2147482613},
        {12200340, 3000, 2147482789}, {12201602, 0, 2147482544},  {12201603, 0, 2147482720},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blockSampleCount(zeros.data(), c.count, c.milliseconds), c.samples)
            << c.count << " zero bytes, " << c.milliseconds << " ms";
    }
    EXPECT_EQ(kByteBufferLargestCapacity, 2147482624);
}

TEST(Cassette, AbcBlockCellByCell) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    ByteBuffer block = encodeCassette(abc, 3, 0);
    // Expected: sync, the four bytes (checksum 0x9F) as cells, end cycle.
    ByteBuffer expected;
    appendCycle(expected, 2200);
    // 0x9F is 0xFF ^ 0x61 ^ 0x62 ^ 0x63. Levels and half lengths are written out as numbers, so
    // the expected cells don't rest on appendCycle.
    for (uint8_t value : {0x61, 0x62, 0x63, 0x9F}) {
        for (int bit = 7; bit >= 0; --bit) {
            const int half = (value >> bit) & 1 ? 22 : 11;
            appendRepeatedToBuffer(expected, 228, half);
            appendRepeatedToBuffer(expected, 28, half);
        }
    }
    appendRepeatedToBuffer(expected, 228, 110);
    appendRepeatedToBuffer(expected, 28, 110);
    EXPECT_EQ(samplesOf(block), samplesOf(expected));

    const auto runs = runsOf(block);
    EXPECT_EQ(runs[0], std::make_pair(kHighLevel, 10));
    EXPECT_EQ(runs[1], std::make_pair(kLowLevel, 10));
    // 0x61 = 0110 0001: 2000, 1000, 1000, 2000, 2000, 2000, 2000, 1000 Hz.
    const int firstByteHalves[] = {11, 22, 22, 11, 11, 11, 11, 22};
    for (int cell = 0; cell < 8; ++cell) {
        // Runs 0 and 1 are the sync cycle, so the high half of a cell is at run 2 + 2 * cell.
        EXPECT_EQ(runs[2 + 2 * cell].second, firstByteHalves[cell]) << cell;
    }
}

// Blocks of every byte value and of random bytes, against the block put
// together cycle by cycle, with and without a leader.
TEST(Cassette, BlocksSameAsCycleByCycle) {
    std::vector<uint8_t> everyValue(256);
    for (int v = 0; v < 256; ++v) {
        everyValue[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
    }
    std::mt19937 random(5);
    std::vector<uint8_t> randomBytes(5000);
    for (uint8_t& byte : randomBytes) {
        byte = static_cast<uint8_t>(random());
    }
    for (const auto* bytes : {&everyValue, &randomBytes}) {
        // 40 ms make 40000 / 769 = 52 leader cycles, 0 ms none.
        for (const int32_t milliseconds : {0, 40}) {
            ByteBuffer expected;
            for (int32_t i = 0; i < leaderCycleCount(milliseconds); ++i) {
                appendCycle(expected, kLeaderFrequency);
            }
            appendCycle(expected, kSyncFrequency);
            // The checksum starts at 0xFF and takes in the data bytes by XOR. All 256 values
            // together cancel to 0, so that block's checksum stays 0xFF.
            uint8_t checksum = 0xFF;
            for (const uint8_t value : *bytes) {
                checksum ^= value;
                for (int bit = 7; bit >= 0; --bit) {
                    appendCycle(expected,
                                (value >> bit) & 1 ? kOneBitFrequency : kZeroBitFrequency);
                }
            }
            for (int bit = 7; bit >= 0; --bit) {
                appendCycle(expected, (checksum >> bit) & 1 ? kOneBitFrequency : kZeroBitFrequency);
            }
            appendCycle(expected, kEndFrequency);
            const auto count = static_cast<int32_t>(bytes->size());
            ByteBuffer block = encodeCassette(bytes->data(), count, milliseconds);
            ASSERT_EQ(samplesOf(block), samplesOf(expected)) << count << " bytes, " << milliseconds;
            EXPECT_EQ(blockSampleCount(bytes->data(), count, milliseconds), block.length);
        }
    }
}

TEST(Cassette, DefaultLeaderStartsHighAndAlternates) {
    ByteBuffer block = encodeCassette(nullptr, 0, 3000);
    const auto runs = runsOf(block);
    ASSERT_GE(runs.size(), 2u * 3901);
    for (int cycle = 0; cycle < 3901; ++cycle) {
        ASSERT_EQ(runs[2 * cycle], std::make_pair(kHighLevel, 28)) << cycle;
        ASSERT_EQ(runs[2 * cycle + 1], std::make_pair(kLowLevel, 29)) << cycle;
    }
    // A run of 10 instead of 28 shows that sync follows cycle 3901 at once.
    EXPECT_EQ(runs[2 * 3901], std::make_pair(kHighLevel, 10));
}

// Every block ends on the checksum's last low half, then the end cycle.
TEST(Cassette, LastSamplesAreChecksumLowHalfThenEndCycle) {
    for (uint8_t value : {0x00, 0x01, 0xFE, 0xFF}) {
        ByteBuffer block = encodeCassette(&value, 1, 0);
        const auto runs = runsOf(block);
        // The checksum of a single byte is its complement, so the last bit flips: 0x00 gives 0xFF
        // and halves of 22, 0x01 gives 0xFE and halves of 11.
        const uint8_t checksum = 0xFF ^ value;
        const int lastHalf = checksum & 1 ? 22 : 11;
        ASSERT_GE(runs.size(), 3u);
        EXPECT_EQ(runs[runs.size() - 3], std::make_pair(kLowLevel, lastHalf)) << int{value};
        EXPECT_EQ(runs[runs.size() - 2], std::make_pair(kHighLevel, 110));
        EXPECT_EQ(runs[runs.size() - 1], std::make_pair(kLowLevel, 110));
        for (int32_t i = 0; i < block.length; ++i) {
            ASSERT_TRUE(block.data[i] == kHighLevel || block.data[i] == kLowLevel);
        }
    }
}

// Several blocks in one signal: each exactly as made alone, back to back.
TEST(Cassette, BlocksBackToBack) {
    const uint8_t header[] = {0x24, 0x00, 0x55};
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    const CassetteBlock blocks[] = {{header, 3}, {abc, 3}};
    for (const int32_t milliseconds : {0, 40}) {
        ByteBuffer signal = encodeCassetteBlocks(blocks, milliseconds);
        // The leader length applies to each block, so the second one has its own leader too.
        std::vector<uint8_t> expected = samplesOf(encodeCassette(header, 3, milliseconds));
        const std::vector<uint8_t> second = samplesOf(encodeCassette(abc, 3, milliseconds));
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(samplesOf(signal), expected) << milliseconds;
        EXPECT_EQ(signalSampleCount(blocks, milliseconds), signal.length);
    }
}

// The least -p for LOAD's 4.5 s passes and the one below it fails, at every
// rate; wrapped values are judged by the leader they make.
TEST(Cassette, LeastLoadLeader) {
    struct Case {
        int32_t rate;
        int32_t least;
    };
    // At 44100 Hz, 4.5 s are 198450 samples: 2678 ms make 3482 cycles of 57, or 198474, but 2677
    // ms make 3481, or 198417. A rate of 0 or less still needs one cycle, hence 1. The last rate
    // needs 159176205 samples, exactly the 2792565 cycles of the longest unwrapped leader.
    const Case cases[] = {{44100, 2678}, {48000, 2915}, {22050, 1339},      {96000, 5829},
                          {0, 1},        {-44100, 1},   {35372490, 2147483}};
    for (const Case& c : cases) {
        EXPECT_EQ(leastLoadLeaderMilliseconds(c.rate), c.least) << c.rate;
        EXPECT_TRUE(leaderIsLongEnoughForLoad(c.least, c.rate)) << c.rate;
        EXPECT_FALSE(leaderIsLongEnoughForLoad(c.least - 1, c.rate)) << c.rate;
    }
    // Past this rate no unwrapped -p is long enough.
    EXPECT_EQ(leastLoadLeaderMilliseconds(35372491), 0);
    // 2147484 and INT32_MAX wrap to negative cycle counts and so make no leader, while -2147484
    // wraps to 2792566 cycles and passes.
    EXPECT_FALSE(leaderIsLongEnoughForLoad(2147484, 44100));
    EXPECT_FALSE(leaderIsLongEnoughForLoad(INT32_MAX, 44100));
    EXPECT_TRUE(leaderIsLongEnoughForLoad(-2147484, 44100));
}
