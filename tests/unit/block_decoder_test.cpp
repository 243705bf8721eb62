#include "decoder/block_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

using HalfCycles = std::vector<int32_t>;

// Half-cycles as the front end measures the encoder's signal at 44100
// samples a second.
HalfCycles alternating(int count, int32_t first, int32_t second) {
    HalfCycles periods;
    for (int i = 0; i < count; ++i) {
        periods.push_back(i % 2 == 0 ? first : second);
    }
    return periods;
}

// The leader's 57-sample cycles, from the half that starts the run.
HalfCycles leader(int count, int32_t first = 29) {
    return alternating(count, first, 57 - first);
}

HalfCycles repeated(int count, int32_t period) {
    return HalfCycles(static_cast<size_t>(count), period);
}

const HalfCycles kSync = {10, 10};

HalfCycles cellsOf(std::initializer_list<uint8_t> bytes) {
    HalfCycles periods;
    for (uint8_t value : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const int32_t half = (value >> bit) & 1 ? 22 : 11;
            periods.insert(periods.end(), {half, half});
        }
    }
    return periods;
}

HalfCycles operator+(HalfCycles a, const HalfCycles& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first `count` half-cycles: a byte cut short.
HalfCycles firstOf(HalfCycles periods, size_t count) {
    periods.resize(count);
    return periods;
}

std::string withoutTimestamps(const std::string& text) {
    return std::regex_replace(text, std::regex("[0-9]+\\.[0-9]{2} secs\t: "), "");
}

// Each event in the words of tapescan's report, behind its time stamp, so
// that a case reads as the report it makes.
std::string reportOf(const BlockDecoder& decoder, const BlockEvent& event) {
    char line[200];
    switch (event.kind) {
        case BlockEventKind::None:
            return "";
        case BlockEventKind::Lock:
            std::snprintf(line, sizeof line, "sync found, period is %d, samplefreq is ~%.2f\n",
                          event.period, static_cast<double>(decoder.rateEstimate()));
            break;
        case BlockEventKind::DataStart:
            std::snprintf(line, sizeof line, "data starts\n");
            break;
        case BlockEventKind::BlockEnd:
            std::snprintf(line, sizeof line, "data ends: %d bytes, checksum %s\n\n", event.bytes,
                          event.checksumMatches ? "OK" : "FAIL");
            break;
        case BlockEventKind::DecodingError:
            std::snprintf(line, sizeof line, "decoding error\n");
            break;
    }
    return std::string(decoder.timeTextAt(event.position).text) + "\t: " + line;
}

class BlockDecoding : public testing::Test {
  protected:
    void SetUp() override { restart(); }

    void restart() {
        decoder = BlockDecoder();
        position = 0;
        fedUntilError = 0;
    }

    // Each half-cycle is confirmed `period` samples after the one before, as
    // the front end confirms them. The reports of their events; a decoding
    // error stops the feed there, as it stops tapescan's scan, after
    // `fedUntilError` of the half-cycles.
    std::string feed(const HalfCycles& periods) {
        std::string reports;
        fedUntilError = 0;
        for (int32_t period : periods) {
            position += period;
            ++fedUntilError;
            const BlockEvent event = decoder.onHalfCycle(period, position);
            reports += reportOf(decoder, event);
            if (event.kind == BlockEventKind::DecodingError) {
                lastError = event;
                break;
            }
        }
        return reports;
    }

    // The front end's timeout: endTimeout + 1 samples after the last edge.
    std::string endBlock() {
        position += decoder.endTimeout() + 1;
        return reportOf(decoder, decoder.onBlockEnd(position));
    }

    // What the half-cycles (and then the block end) report.
    std::string reportsOf(const HalfCycles& periods, bool endsBlock = false) {
        std::string reports = feed(periods);
        return endsBlock ? reports + endBlock() : reports;
    }

    std::string decoded() const {
        const ByteBuffer& bytes = decoder.decodedBytes();
        return std::string(bytes.data, bytes.data + bytes.length);
    }

    BlockDecoder decoder;
    int32_t position = 0;
    size_t fedUntilError = 0;
    BlockEvent lastError;
};

}  // namespace

// The first half-cycle is only a reference: 101 in a row are 100 passes.
TEST_F(BlockDecoding, LocksOnThe101stPassOfTheLeaderTest) {
    EXPECT_EQ(reportsOf(leader(101)), "");
    restart();
    EXPECT_EQ(reportsOf(leader(102)),
              "0.07 secs\t: sync found, period is 28, samplefreq is ~43076.92\n");
    restart();
    EXPECT_EQ(reportsOf(leader(102, 28)),
              "0.07 secs\t: sync found, period is 29, samplefreq is ~44615.38\n");
}

// Each case has 102 or more half-cycles, so it locks unless a test fails.
TEST_F(BlockDecoding, LeaderTestToleranceAndRestart) {
    struct Case {
        const char* name;
        HalfCycles periods;
        bool locks;
    };
    const Case cases[] = {
        {"difference below a tenth", repeated(51, 30) + repeated(51, 32), true},
        {"difference equal to a tenth", repeated(51, 30) + repeated(51, 33), false},
        {"tolerance of the new half-cycle, upward", repeated(51, 29) + repeated(51, 31), true},
        {"tolerance of the new half-cycle, downward", repeated(51, 31) + repeated(51, 29), false},
        {"10 samples, all equal", repeated(102, 10), true},
        {"shorter than 10", repeated(300, 9), false},
        {"14 and 15 mixed", alternating(600, 14, 15), false},
        {"slow drift", repeated(40, 28) + repeated(40, 30) + repeated(40, 32), true},
        {"a failure, then 101", leader(80) + HalfCycles{40} + leader(101), false},
        {"a failure, then 102", leader(80) + HalfCycles{40} + leader(102), true},
    };
    for (const Case& c : cases) {
        restart();
        const std::string reports = reportsOf(c.periods);
        EXPECT_EQ(reports.find("sync found") != std::string::npos, c.locks) << c.name;
    }
}

// After a lock on 28 the sync reference is the 29 before it (limit 58 / 3 =
// 19); after a lock on 29 it is 28 (limit 18). A period at the limit is long.
TEST_F(BlockDecoding, SyncLimitComesFromTheHalfCycleBeforeTheLock) {
    struct Case {
        int32_t locksOn;
        HalfCycles sync;
        const char* reports;
        int32_t endTimeout;
    };
    const Case cases[] = {
        {28,
         {19, 40, 18, 18},
         "sync found, period is 28, samplefreq is ~43076.92\ndata starts\n",
         80},
        {29,
         {18, 40, 17, 17},
         "sync found, period is 29, samplefreq is ~44615.38\ndata starts\n",
         85},
    };
    for (const Case& c : cases) {
        restart();
        EXPECT_EQ(withoutTimestamps(reportsOf(leader(102, 57 - c.locksOn) + c.sync)), c.reports);
        EXPECT_EQ(decoder.endTimeout(), 0) << "no timeout before the bit cells";
        feed({11});
        EXPECT_EQ(decoder.endTimeout(), c.endTimeout) << "armed by the first bit cell";
    }
}

// The error comes at the long half-cycle, the last one fed, and is stamped
// with its position.
TEST_F(BlockDecoding, ShortThenLongSyncHalfIsADecodingError) {
    const HalfCycles periods = leader(102) + HalfCycles{18, 19};
    EXPECT_EQ(reportsOf(periods),
              "0.07 secs\t: sync found, period is 28, samplefreq is ~43076.92\n"
              "0.07 secs\t: data starts\n"
              "0.07 secs\t: decoding error\n");
    EXPECT_EQ(fedUntilError, periods.size());
    EXPECT_EQ(lastError.position, position);
    EXPECT_FALSE(decoder.insideBlock());
}

// bitThreshold is 16 after a lock on 28: a first half of 16 is a 0, 17 a 1,
// one of any length is never an error, and a second half may last 32.
TEST_F(BlockDecoding, BitCellThresholds) {
    const HalfCycles cells = {16, 32, 17, 32, 16, 32, 17, 32, 16, 32, 17, 32, 16, 32, 5000, 6};
    const std::string reports =
        reportsOf(leader(102) + kSync + cells + cellsOf({0xFF ^ 0x55}), true);
    EXPECT_EQ(withoutTimestamps(reports),
              "sync found, period is 28, samplefreq is ~43076.92\ndata starts\n"
              "data ends: 1 bytes, checksum OK\n\n");
    EXPECT_EQ(decoded(), "\x55");
}

TEST_F(BlockDecoding, SecondHalfBeyondTwiceTheThresholdIsADecodingError) {
    const HalfCycles periods = leader(102) + kSync + HalfCycles{11, 32, 22, 33};
    EXPECT_EQ(withoutTimestamps(reportsOf(periods)),
              "sync found, period is 28, samplefreq is ~43076.92\ndata starts\ndecoding error\n");
    EXPECT_EQ(fedUntilError, periods.size());
    EXPECT_EQ(lastError.position, position);
    EXPECT_TRUE(decoder.insideBlock());
}

// The last complete byte is the checksum byte: it is verified and taken back
// out of decodedBytes, whatever the verdict; bits after it are dropped.
TEST_F(BlockDecoding, BlockEndVerdicts) {
    struct Case {
        const char* name;
        HalfCycles cells;
        std::string bytes;
        const char* report;
    };
    const Case cases[] = {
        {"matching checksum", cellsOf({0x61, 0x62, 0x63, 0x9F}), "abc",
         "data ends: 3 bytes, checksum OK\n\n"},
        {"other checksum", cellsOf({0x61, 0x62, 0x63, 0x9E}), "abc",
         "data ends: 3 bytes, checksum FAIL\n\n"},
        {"no data bytes", cellsOf({0xFF}), "", "data ends: 0 bytes, checksum OK\n\n"},
        {"bits after the last byte", cellsOf({0x00, 0xFF}) + firstOf(cellsOf({0xA5}), 14),
         std::string(1, '\0'), "data ends: 1 bytes, checksum OK\n\n"},
        {"no complete byte", firstOf(cellsOf({0xFF}), 14), "",
         "data ends: 0 bytes, checksum FAIL\n\n"},
    };
    for (const Case& c : cases) {
        restart();
        const std::string reports = reportsOf(leader(102) + kSync + c.cells, true);
        EXPECT_EQ(withoutTimestamps(reports),
                  std::string("sync found, period is 28, samplefreq is ~43076.92\ndata starts\n") +
                      c.report)
            << c.name;
        EXPECT_EQ(decoded(), c.bytes) << c.name;
        EXPECT_EQ(decoder.endTimeout(), 0) << c.name;
    }
}

// Each block locks afresh and stamps its reports at its own rate; the bytes
// of all blocks accumulate, and a block without a complete byte takes none of
// the earlier ones away.
TEST_F(BlockDecoding, SeveralBlocks) {
    const HalfCycles first = leader(150) + kSync + cellsOf({'a', 'b', 0xFF ^ 'a' ^ 'b'});
    const HalfCycles second = leader(102, 28);
    const HalfCycles third = leader(102) + kSync + firstOf(cellsOf({0xE0}), 6);
    std::string reports = reportsOf(first, true);
    // The end cycle's half-cycle starts the next block; the second lock is
    // placed at sample 446154, 10.00 seconds at its rate of ~44615.38.
    reports += reportsOf({110});
    position = 446154 - 57 * 51;
    reports += reportsOf(second);
    reports += reportsOf(kSync + cellsOf({'c', 0xFF ^ 'c'}), true);
    reports += reportsOf(HalfCycles{110} + third, true);
    EXPECT_NE(reports.find("\n10.00 secs\t: sync found, period is 29"), std::string::npos);
    EXPECT_EQ(withoutTimestamps(reports),
              "sync found, period is 28, samplefreq is ~43076.92\ndata starts\n"
              "data ends: 2 bytes, checksum OK\n\n"
              "sync found, period is 29, samplefreq is ~44615.38\ndata starts\n"
              "data ends: 1 bytes, checksum OK\n\n"
              "sync found, period is 28, samplefreq is ~43076.92\ndata starts\n"
              "data ends: 0 bytes, checksum FAIL\n\n");
    EXPECT_EQ(decoded(), "abc");
    EXPECT_EQ(decoder.endedBlocks(), 3);
    EXPECT_EQ(decoder.failedBlocks(), 1);
}

// A scan that goes on past a decoding error gives the block up: its bytes so
// far stay and are counted, the timeout is disarmed, and the next half-cycle
// starts the search for the next leader, whose block decodes as any other.
TEST_F(BlockDecoding, AbandonedBlockKeepsItsBytesAndTheNextBlockDecodes) {
    struct Case {
        const char* name;
        HalfCycles broken;
        std::string kept;
    };
    const Case cases[] = {
        {"in the sync", leader(102) + HalfCycles{18, 19}, ""},
        {"after two bytes", leader(102) + kSync + cellsOf({'x', 'y'}) + HalfCycles{11, 33}, "xy"},
    };
    for (const Case& c : cases) {
        restart();
        feed(c.broken);
        ASSERT_EQ(lastError.kind, BlockEventKind::DecodingError) << c.name;
        decoder.abandonBlock();
        EXPECT_FALSE(decoder.insideBlock()) << c.name;
        EXPECT_EQ(decoder.endTimeout(), 0) << c.name;
        EXPECT_EQ(decoder.blockBytes(), static_cast<int32_t>(c.kept.size())) << c.name;
        EXPECT_EQ(decoded(), c.kept) << c.name;
        EXPECT_EQ(
            withoutTimestamps(reportsOf(leader(102) + kSync + cellsOf({'a', 0xFF ^ 'a'}), true)),
            "sync found, period is 28, samplefreq is ~43076.92\ndata starts\n"
            "data ends: 1 bytes, checksum OK\n\n")
            << c.name;
        EXPECT_EQ(decoded(), c.kept + "a") << c.name;
        EXPECT_EQ(decoder.endedBlocks(), 1) << c.name;
        EXPECT_EQ(decoder.failedBlocks(), 0) << c.name;
    }
}
