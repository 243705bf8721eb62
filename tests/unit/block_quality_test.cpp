#include "decoder/block_quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "deck_model.h"
#include "decoder/block_decoder.h"
#include "decoder/front_end.h"
#include "decoder/robust_decoder.h"
#include "decoder/wave_convert.h"
#include "decoder/wave_header.h"
#include "encoder/cassette.h"

namespace {

// The Apple II's leader frequency and tapecast's, at 44100 samples a second.
constexpr double kAppleLeaderHz = 1020500.0 / 1304;
constexpr double kTapecastLeaderHz = 44100.0 / 57;

// Where the decoder found a block, as tapescan -x hands it to the
// measurement: the leader from the end of the block before.
struct BlockPlace {
    int32_t leaderStart = 0;
    int32_t dataStart = 0;
    int32_t end = 0;
};

// A decoder that notes each block's place; a decoding error ends its block
// there, and the scan goes on to the next leader.
template <typename Decoder>
struct PlaceRecorder {
    Decoder decoder;
    std::vector<BlockPlace> places;
    int32_t leaderStart = 0;
    int32_t dataStart = -1;

    bool note(const BlockEvent& event) {
        if (event.kind == BlockEventKind::DataStart) {
            dataStart = event.position;
        } else if (event.kind == BlockEventKind::BlockEnd ||
                   event.kind == BlockEventKind::DecodingError) {
            if (event.kind == BlockEventKind::DecodingError) {
                decoder.abandonBlock();
            }
            if (dataStart >= 0) {
                places.push_back({leaderStart, dataStart, event.position});
            }
            leaderStart = event.position;
            dataStart = -1;
        }
        return true;
    }
    bool onHalfCycle(int32_t period, int32_t position) {
        return note(decoder.onHalfCycle(period, position));
    }
    bool onBlockEnd(int32_t position) { return note(decoder.onBlockEnd(position)); }
    int32_t endTimeout() const { return decoder.endTimeout(); }
};

// Samples as the scan reads them, with their rate.
struct Signal {
    std::vector<uint8_t> bytes;
    double rate = 44100;

    const int8_t* samples() const { return reinterpret_cast<const int8_t*>(bytes.data()); }
    auto count() const { return static_cast<int32_t>(bytes.size()); }
};

// Every block of `signal` found by the decoder that tapescan gives it, and
// measured where it was found.
template <typename Decoder = BlockDecoder, EdgeRule rule = EdgeRule::AnyChange>
std::vector<BlockQuality> measureBlocks(const Signal& signal) {
    const float dc = dcEstimate(signal.samples(), signal.count());
    PlaceRecorder<Decoder> recorder;
    scanSamples<rule>(signal.samples(), signal.count(), dc, recorder);
    std::vector<BlockQuality> figures;
    for (const BlockPlace& place : recorder.places) {
        figures.push_back(measureBlockQuality(signal.samples(), signal.count(), dc, signal.rate,
                                              place.leaderStart, place.dataStart, place.end));
    }
    return figures;
}

BlockQuality measureOnly(const Signal& signal) {
    const std::vector<BlockQuality> figures = measureBlocks(signal);
    EXPECT_EQ(figures.size(), 1u);
    return figures.empty() ? BlockQuality{} : figures[0];
}

Signal tapecastSignal(const std::vector<uint8_t>& data, int32_t leaderMilliseconds) {
    const ByteBuffer buffer =
        encodeCassette(data.data(), static_cast<int32_t>(data.size()), leaderMilliseconds);
    Signal signal;
    signal.bytes.assign(buffer.data, buffer.data + buffer.length);
    return signal;
}

// A block written half-cycle by half-cycle as tapecast writes its square
// wave at 44100: 1300 leader cycles, the sync, `halves` for the cells and
// the end cycle.
Signal squareWave(const std::vector<int32_t>& halves) {
    Signal signal;
    bool high = true;
    auto add = [&](int32_t length) {
        signal.bytes.insert(signal.bytes.end(), static_cast<size_t>(length),
                            high ? kHighLevel : kLowLevel);
        high = !high;
    };
    for (int i = 0; i < 1300; ++i) {
        add(28);
        add(29);
    }
    add(10);
    add(10);
    for (const int32_t half : halves) {
        add(half);
    }
    add(110);
    add(110);
    return signal;
}

// The halves of the cells of `bytes` as tapecast writes them.
std::vector<int32_t> cellHalves(const std::vector<uint8_t>& bytes) {
    std::vector<int32_t> halves;
    for (const uint8_t value : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const int32_t half = (value >> bit) & 1 ? 22 : 11;
            halves.insert(halves.end(), {half, half});
        }
    }
    return halves;
}

// The margin of a cell of `samples` at 44100 in a tapecast block, by hand: a
// quarter of a 1 cell at the leader's speed is u = 11.025 x 782.6 / 773.7
// samples, the ideal 0 cell 2u, the cut 3u and the ideal 1 cell 4u.
double tapecastMargin(double samples) {
    const double unit = 11.025 * kAppleLeaderHz / kTapecastLeaderHz;
    const double ideal = samples <= 3 * unit ? 2 * unit : 4 * unit;
    return 100 * (1 - std::abs(samples - ideal) / unit);
}

TEST(BlockQuality, TapecastBlockShowsItsLeaderSpeedAndItsCells) {
    // Both kinds of cell, the 1 cells (44 samples, 4u = 44.61) the worst.
    const BlockQuality quality = measureOnly(tapecastSignal({0x00, 0xFF, 0x5A, 0xC3}, 1000));
    EXPECT_NEAR(quality.speedPercent, 100 * (kTapecastLeaderHz / kAppleLeaderHz - 1), 1e-6);
    EXPECT_NEAR(quality.speedPercent, -1.138, 0.001);
    EXPECT_NEAR(quality.marginPercent, tapecastMargin(44), 1e-6);
    EXPECT_NEAR(quality.marginPercent, 94.55, 0.01);
    EXPECT_EQ(quality.nearCells, 0);
    EXPECT_DOUBLE_EQ(quality.qualityPercent, quality.marginPercent);
}

// 100 bytes of $0F and their checksum $FF: 808 cells, the 1st percentile the
// 9th worst. Cells of one kind, every 25th from the 10th, are rewritten.
TEST(BlockQuality, CellsMovedByAKnownAmount) {
    struct Case {
        const char* what;
        bool ones;
        int cells;
        std::vector<int32_t> halves;
        double margin;
        int32_t near;
    };
    const std::vector<Case> cases = {
        {"untouched", true, 0, {}, tapecastMargin(44), 0},
        {"9 ones shortened to 34", true, 9, {17, 17}, tapecastMargin(34), 9},
        {"8 ones shortened: the 9th worst is whole", true, 8, {17, 17}, tapecastMargin(44), 8},
        {"9 zeros lengthened to 28", false, 9, {14, 14}, tapecastMargin(28), 0},
        {"9 ones past their ideal, to 60", true, 9, {30, 30}, tapecastMargin(60), 9},
        // 10 + 2 (7.6 %), then 10 + 22 (13.1 %): two cells where there was one.
        {"9 ones split by a glitch", true, 9, {10, 2, 10, 22}, tapecastMargin(12), 9},
    };
    std::vector<uint8_t> bytes(100, 0x0F);
    bytes.push_back(0xFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<int32_t>> cells;
        const std::vector<int32_t> halves = cellHalves(bytes);
        for (size_t i = 0; i < halves.size(); i += 2) {
            cells.push_back({halves[i], halves[i + 1]});
        }
        int changed = 0;
        for (size_t i = 10; i < cells.size() && changed < c.cells; i += 25) {
            if ((cells[i][0] == 22) == c.ones) {
                cells[i] = c.halves;
                ++changed;
            }
        }
        ASSERT_EQ(changed, c.cells);
        std::vector<int32_t> all;
        for (const std::vector<int32_t>& cell : cells) {
            all.insert(all.end(), cell.begin(), cell.end());
        }
        const BlockQuality quality = measureOnly(squareWave(all));
        EXPECT_NEAR(quality.marginPercent, c.margin, 1e-6);
        EXPECT_EQ(quality.nearCells, c.near);
        EXPECT_DOUBLE_EQ(quality.qualityPercent, std::clamp(c.margin, 0.0, 100.0));
    }
}

}  // namespace

namespace {

// A leader of each length, alone, after silence and after another block,
// whose end the decoder gives as the leader's start.
TEST(BlockQuality, LeaderLengthFromItsFirstHalfToTheSync) {
    for (const int32_t milliseconds : {500, 1000, 4000}) {
        SCOPED_TRACE(milliseconds);
        const double expected = leaderCycleCount(milliseconds) * 57 / 44100.0;
        const Signal alone = tapecastSignal({0x12, 0x34}, milliseconds);
        EXPECT_NEAR(measureOnly(alone).leaderSeconds, expected, 1 / 44100.0);

        Signal afterSilence;
        afterSilence.bytes.assign(8820, 128);
        afterSilence.bytes.insert(afterSilence.bytes.end(), alone.bytes.begin(), alone.bytes.end());
        EXPECT_NEAR(measureOnly(afterSilence).leaderSeconds, expected, 1 / 44100.0);

        Signal twoBlocks = tapecastSignal({0xAB}, 1000);
        twoBlocks.bytes.insert(twoBlocks.bytes.end(), alone.bytes.begin(), alone.bytes.end());
        const std::vector<BlockQuality> figures = measureBlocks(twoBlocks);
        ASSERT_EQ(figures.size(), 2u);
        EXPECT_NEAR(figures[1].leaderSeconds, expected, 1 / 44100.0);
        EXPECT_NEAR(figures[1].speedPercent, figures[0].speedPercent, 1e-9);
    }
}

}  // namespace
