#include "decoder/robust_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decoder/block_decoder.h"

namespace {

using HalfCycles = std::vector<int32_t>;

// A converted capture's half-cycles at 96000: the leader's cycle of 125
// samples (its rate 96153.84, its bit threshold 36), 0 bits of 24 + 24 and
// 1 bits of 48 + 48.
HalfCycles leader(int count, int32_t first = 62) {
    HalfCycles periods;
    for (int i = 0; i < count; ++i) {
        periods.push_back(i % 2 == 0 ? first : 125 - first);
    }
    return periods;
}

const HalfCycles kSync = {15, 15};

HalfCycles cellsOf(std::initializer_list<uint8_t> bytes) {
    HalfCycles periods;
    for (uint8_t value : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const int32_t half = (value >> bit) & 1 ? 48 : 24;
            periods.insert(periods.end(), {half, half});
        }
    }
    return periods;
}

HalfCycles operator+(HalfCycles a, const HalfCycles& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The block of bytes 0x12 0x34 with its checksum byte.
const HalfCycles kCells = cellsOf({0x12, 0x34, 0xFF ^ 0x12 ^ 0x34});

// What a decoder reports of half-cycles fed as the front end feeds them,
// each confirmed `period` samples after the one before, then the front
// end's end timeout: an event per line, with its position at the estimated
// rate, up to a decoding error.
template <typename Decoder>
struct Feed {
    Decoder decoder;
    int32_t position = 0;
    std::string report;

    void add(const BlockEvent& event) {
        if (event.kind == BlockEventKind::None) {
            return;
        }
        char line[120];
        const char* text = "decoding error";
        if (event.kind == BlockEventKind::Lock) {
            std::snprintf(line, sizeof line, "lock %d ~%.2f", event.period,
                          static_cast<double>(decoder.rateEstimate()));
            text = line;
        } else if (event.kind == BlockEventKind::DataStart) {
            text = "data starts";
        } else if (event.kind == BlockEventKind::BlockEnd) {
            std::snprintf(line, sizeof line, "ends: %d bytes %s", event.bytes,
                          event.checksumMatches ? "OK" : "FAIL");
            text = line;
        }
        report += std::to_string(event.position) + " " + text + "\n";
    }

    Feed& operator<<(const HalfCycles& periods) {
        for (int32_t period : periods) {
            position += period;
            const BlockEvent event = decoder.onHalfCycle(period, position);
            add(event);
            if (event.kind == BlockEventKind::DecodingError) {
                decoder.abandonBlock();
            }
        }
        return *this;
    }

    // The front end's end of a block: endTimeout + 1 samples without an edge.
    Feed& end() {
        if (decoder.endTimeout() > 0) {
            position += decoder.endTimeout() + 1;
            add(decoder.onBlockEnd(position));
        }
        return *this;
    }

    std::string bytes() const {
        const ByteBuffer& buffer = decoder.decodedBytes();
        return std::string(reinterpret_cast<const char*>(buffer.data),
                           static_cast<size_t>(buffer.length));
    }
};

// The samples that half-cycles span.
int32_t sum(const HalfCycles& periods) {
    int32_t total = 0;
    for (int32_t period : periods) {
        total += period;
    }
    return total;
}

}  // namespace

// An offset level lengthens one polarity's halves and shortens the other's:
// neighbours differ by far more than a tenth, so the 8-bit decoder never
// locks, while halves of one polarity match. The lock's period and rate come
// from the full cycle.
TEST(RobustDecoder, LocksOnAnOffsetLeaderWithTheRateOfAFullCycle) {
    const HalfCycles signal = leader(300, 80) + kSync + kCells;
    Feed<RobustDecoder> robust;
    (robust << signal).end();
    const int32_t lockAt = sum(leader(103, 80));
    const int32_t syncAt = sum(leader(300, 80)) + 15;
    EXPECT_EQ(robust.report, std::to_string(lockAt) + " lock 63 ~96153.84\n" +
                                 std::to_string(syncAt) + " data starts\n" +
                                 std::to_string(robust.position) + " ends: 2 bytes OK\n");
    EXPECT_EQ(robust.bytes(), "\x12\x34");

    Feed<BlockDecoder> old;
    (old << signal).end();
    EXPECT_EQ(old.report, "");
}

// A glitch or a dropout in the leader can make two short halves, which look
// like the sync; the cells after it still have the leader's length, so the
// search for the sync goes on, and only the sync that held starts the data.
// An 8-bit decoder reads the leader as bytes. A split sync (azimuth error)
// and a short cell right after it are more of the sync.
TEST(RobustDecoder, ASyncFollowedByLeaderIsPassedOver) {
    struct Case {
        const char* name;
        HalfCycles beforeData;
        // How far before the data the sync that held starts: its first half.
        int32_t syncBeforeData;
    };
    const Case cases[] = {
        {"a false sync in the leader", leader(200) + kSync + leader(40) + kSync, 15},
        {"two false syncs", leader(200) + kSync + leader(3) + kSync + leader(40) + kSync, 15},
        {"a false first half, then a long one",
         leader(200) + HalfCycles{15, 62} + leader(41) + kSync, 15},
        {"a sync split in four", leader(200) + HalfCycles{10, 7, 10, 15}, 32},
    };
    for (const Case& c : cases) {
        Feed<RobustDecoder> robust;
        (robust << c.beforeData + kCells).end();
        const int32_t syncAt = sum(c.beforeData) - c.syncBeforeData;
        EXPECT_NE(robust.report.find(std::to_string(syncAt) + " data starts\n"), std::string::npos)
            << c.name << ":\n"
            << robust.report;
        EXPECT_NE(robust.report.find("ends: 2 bytes OK\n"), std::string::npos) << c.name << ":\n"
                                                                               << robust.report;
        EXPECT_EQ(robust.bytes(), "\x12\x34") << c.name;
    }
    Feed<BlockDecoder> old;
    (old << cases[0].beforeData + kCells).end();
    EXPECT_NE(old.bytes(), "\x12\x34");
}

// $FF bytes are 1 bits, of 77 % of the leader's cycle: data, not leader.
TEST(RobustDecoder, BytesOfFFAreNotLeader) {
    Feed<RobustDecoder> robust;
    (robust << leader(200) + kSync + cellsOf({0xFF, 0xFF, 0xFF})).end();
    EXPECT_NE(robust.report.find("ends: 2 bytes OK\n"), std::string::npos) << robust.report;
    EXPECT_EQ(robust.bytes(), "\xFF\xFF");
}

// Through AC coupling the level decays after the checksum byte: a half-cycle
// too long for a bit where the block could end. It ends the block once the
// end timeout runs out, even with hiss after it; followed by bit cells it
// was a dropout mid-block, and elsewhere it is always a decoding error.
TEST(RobustDecoder, ALongHalfEndsTheBlockOnlyWhereItCouldEnd) {
    const HalfCycles data = leader(200) + kSync + kCells;
    HalfCycles lastHalfLong = data;
    lastHalfLong.back() = 100;
    const HalfCycles hiss = {9, 28, 18, 47, 12, 30};
    struct Case {
        const char* name;
        HalfCycles signal;
        const char* outcome;
    };
    const Case cases[] = {
        {"a long last half", lastHalfLong, "ends: 2 bytes OK"},
        {"a long last half, then hiss", lastHalfLong + hiss, "ends: 2 bytes OK"},
        {"a long half after the last byte", data + HalfCycles{140, 9}, "ends: 2 bytes OK"},
        {"a long last half, then bit cells", lastHalfLong + cellsOf({0x00}), "decoding error"},
        {"a long half inside a byte", data + HalfCycles{24, 100, 24, 24}, "decoding error"},
    };
    for (const Case& c : cases) {
        Feed<RobustDecoder> robust;
        (robust << c.signal).end();
        EXPECT_NE(robust.report.find(c.outcome), std::string::npos) << c.name << ":\n"
                                                                    << robust.report;
    }
    Feed<BlockDecoder> old;
    old << lastHalfLong;
    EXPECT_NE(old.report.find("decoding error"), std::string::npos);
}
