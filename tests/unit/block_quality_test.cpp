#include "decoder/block_quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "deck_model.h"
#include "decoder/block_decoder.h"
#include "decoder/front_end.h"
#include "decoder/robust_decoder.h"
#include "decoder/wave_convert.h"
#include "decoder/wave_header.h"
#include "encoder/cassette.h"
#include "temporary_files.h"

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
    bool checksumMatches = false;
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
                places.push_back({leaderStart, dataStart, event.position, event.checksumMatches});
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
std::vector<BlockQuality> measureBlocks(const Signal& signal,
                                        std::vector<bool>* checksums = nullptr) {
    const float dc = dcEstimate(signal.samples(), signal.count());
    PlaceRecorder<Decoder> recorder;
    scanSamples<rule>(signal.samples(), signal.count(), dc, recorder);
    std::vector<BlockQuality> figures;
    for (const BlockPlace& place : recorder.places) {
        figures.push_back(measureBlockQuality(signal.samples(), signal.count(), dc, signal.rate,
                                              place.leaderStart, place.dataStart, place.end));
        if (checksums != nullptr) {
            checksums->push_back(place.checksumMatches);
        }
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

// WAV files that tapecast writes, read as tapescan reads an 8-bit WAV: its
// bytes after the first 128, at the header's rate. -f labels the same
// samples with another rate, and the leader's speed follows it.
TEST(BlockQuality, TapecastWavFilesAtTheirRates) {
    TemporaryFiles files;
    const std::string input = temporaryPath("quality.bin");
    files.paths.push_back(input);
    std::ofstream(input, std::ios::binary) << "HELLO, APPLE";
    for (const int32_t rate : {44100, 48000, 22050}) {
        SCOPED_TRACE(rate);
        const std::string wav = temporaryPath("quality-" + std::to_string(rate) + ".wav");
        files.paths.push_back(wav);
        ASSERT_EQ(runCommand(std::string(TAPECAST) + " -i " + input + " -o " + wav + " -f " +
                             std::to_string(rate) + " >/dev/null"),
                  0);
        std::ifstream file(wav, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        WaveFormat format;
        ASSERT_TRUE(parseWaveFormat(bytes.data(), static_cast<int64_t>(bytes.size()), format));
        Signal signal;
        signal.bytes.assign(bytes.begin() + 128, bytes.end());
        signal.rate = format.sampleRate;
        const BlockQuality quality = measureOnly(signal);
        EXPECT_NEAR(quality.speedPercent, 100 * (rate / 57.0 / kAppleLeaderHz - 1), 1e-6);
        EXPECT_NEAR(quality.marginPercent, tapecastMargin(44), 1e-6);
    }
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
        // Longer than the end cycle's test, cells after it: a dropout.
        {"9 ones stretched to 80", true, 9, {50, 30}, tapecastMargin(80), 9},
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
// The cells end at the end cycle, whether `end` is the decoder's, inside its
// first half, or where the next block's leader begins, as late as an edge the
// scan confirms there.
TEST(BlockQuality, CellsEndAtTheEndCycle) {
    Signal signal = tapecastSignal({0x00, 0xFF}, 1000);
    const auto endCycleEnd = signal.count();
    const Signal next = tapecastSignal({0x55}, 1000);
    signal.bytes.insert(signal.bytes.end(), next.bytes.begin(), next.bytes.end());
    const float dc = dcEstimate(signal.samples(), signal.count());
    const std::vector<BlockQuality> decoders = measureBlocks(signal);
    ASSERT_EQ(decoders.size(), 2u);
    const BlockQuality afterEndCycle =
        measureBlockQuality(signal.samples(), signal.count(), dc, 44100, 0,
                            leaderCycleCount(1000) * 57, endCycleEnd + edgeScan::kConfirmingSample);
    EXPECT_NEAR(decoders[0].marginPercent, tapecastMargin(44), 1e-6);
    EXPECT_EQ(afterEndCycle.marginPercent, decoders[0].marginPercent);
    EXPECT_EQ(afterEndCycle.nearCells, 0);
}

// What tapescan -x may hand over for a damaged block: a recording cut inside
// its cells is measured on the cells it has, one cut before them has a
// leader and a margin of 0; without a leader and a sync, or with places
// outside the samples, every figure is 0.
TEST(BlockQuality, CutAndEmptyBlocks) {
    const Signal block = tapecastSignal({0x00, 0xFF, 0x00, 0xFF}, 1000);
    const int32_t dataStart = leaderCycleCount(1000) * 57;
    Signal cut = block;
    cut.bytes.resize(static_cast<size_t>(dataStart) + 20 + 300);
    const float dc = dcEstimate(cut.samples(), cut.count());
    const BlockQuality inCells =
        measureBlockQuality(cut.samples(), cut.count(), dc, 44100, 0, dataStart, cut.count());
    EXPECT_NEAR(inCells.speedPercent, 100 * (kTapecastLeaderHz / kAppleLeaderHz - 1), 1e-6);
    EXPECT_NEAR(inCells.marginPercent, tapecastMargin(44), 1e-6);
    // Cut after the sync: a leader, and no cell.
    const BlockQuality noCell =
        measureBlockQuality(cut.samples(), cut.count(), dc, 44100, 0, dataStart, dataStart + 30);
    EXPECT_NEAR(noCell.leaderSeconds, dataStart / 44100.0, 1 / 44100.0);
    EXPECT_EQ(noCell.marginPercent, 0);
    EXPECT_EQ(noCell.qualityPercent, 0);

    struct Case {
        const char* what;
        int32_t samples;
        int32_t leaderStart;
        int32_t dataStart;
        int32_t end;
    };
    const Case cases[] = {
        {"no samples", 0, 0, 0, 0},
        {"cut in the leader", dataStart / 2, 0, dataStart / 2, dataStart / 2},
        {"cut in the sync", dataStart + 10, 0, dataStart, dataStart + 10},
        {"places before the samples", block.count(), -100, -50, -1},
        {"places after them", block.count(), block.count() + 1, INT32_MAX, INT32_MAX},
        {"the end before the data", block.count(), 0, dataStart, dataStart / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float level = c.samples > 0 ? dcEstimate(block.samples(), c.samples) : 0;
        const BlockQuality quality = measureBlockQuality(block.samples(), c.samples, level, 44100,
                                                         c.leaderStart, c.dataStart, c.end);
        EXPECT_EQ(quality.leaderSeconds, 0);
        EXPECT_EQ(quality.speedPercent, 0);
        EXPECT_EQ(quality.marginPercent, 0);
        EXPECT_EQ(quality.nearCells, 0);
        EXPECT_EQ(quality.qualityPercent, 0);
    }
}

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

// A capture as tapescan reads it: written as 16-bit PCM, converted to 8-bit
// mono at the scanning rate.
Signal convertedCapture(const Capture& capture) {
    std::vector<uint8_t> data;
    for (const float level : capture.channels.at(0)) {
        const double clipped = std::clamp(static_cast<double>(level), -1.0, 1.0);
        const auto sample =
            static_cast<uint16_t>(static_cast<int16_t>(std::lround(clipped * 32767)));
        data.push_back(static_cast<uint8_t>(sample & 0xFF));
        data.push_back(static_cast<uint8_t>(sample >> 8));
    }
    WaveFormat format;
    format.channels = 1;
    format.bitsPerSample = 16;
    format.sampleRate = static_cast<uint32_t>(capture.rate);
    format.coding = SampleCoding::Integer;
    format.formatTag = 1;
    format.dataStart = 0;
    format.dataSize = static_cast<uint32_t>(data.size());
    ConvertedSamples converted;
    EXPECT_EQ(convertWave(data.data(), static_cast<int64_t>(data.size()), format, converted),
              ConvertResult::Converted);
    Signal signal;
    signal.bytes.assign(converted.samples.get(), converted.samples.get() + converted.length);
    signal.rate = converted.rate;
    return signal;
}

// The ROM's WRITE recording 256 random bytes, played through a deck with
// `faults` and measured as tapescan measures a converted capture.
BlockQuality deckQuality(const DeckFaults& faults, unsigned dataSeed = 7) {
    std::mt19937 random(dataSeed);
    std::vector<uint8_t> data(256);
    for (uint8_t& byte : data) {
        byte = static_cast<uint8_t>(random());
    }
    EXPECT_EQ(faultsProblem(faults), nullptr);
    const Signal signal = convertedCapture(playTape(romWriteTape(data), faults));
    const std::vector<BlockQuality> figures =
        measureBlocks<RobustDecoder, EdgeRule::NewClass>(signal);
    EXPECT_EQ(figures.size(), 1u);
    return figures.empty() ? BlockQuality{} : figures[0];
}

// The deck's faults on top of a plain deck: a playback low-pass and the
// coupling, with `seed`.
DeckFaults plainDeck(uint64_t seed) {
    DeckFaults faults;
    faults.seed = seed;
    faults.lowpassHz = 6000;
    faults.highpassHz = 20;
    return faults;
}

// Each sweep's figures, seed by seed, fall at every step.
void expectFalling(const std::vector<std::vector<double>>& bySeed) {
    for (size_t seed = 0; seed < bySeed.size(); ++seed) {
        for (size_t step = 1; step < bySeed[seed].size(); ++step) {
            EXPECT_LT(bySeed[seed][step], bySeed[seed][step - 1])
                << "seed " << seed + 1 << ", step " << step;
        }
    }
}

// The ROM writes its leader at 652 cycles of 1022700 Hz a half-cycle, 0.22 %
// fast against the mean clock, and its 1 cells of 1000 cycles lie 20 us short
// of the ideal 4u: 92.0 %. A deck's constant speed error shows in speed_pct
// and leader_s, and is taken out of the margin.
TEST(BlockQuality, RomTapeAtTheDecksSpeed) {
    const double romSpeed = 1022700.0 / 1020500;
    const double romUnit = 0.000250 / romSpeed;
    const double romMargin = 100 * (1 - (4 * romUnit - 1000 / 1022700.0) / romUnit);
    EXPECT_NEAR(romMargin, 91.96, 0.01);
    for (const double percent : {-6.0, -3.0, 0.0, 2.5, 6.0}) {
        SCOPED_TRACE(percent);
        DeckFaults faults;
        faults.speedPercent = percent;
        faults.rate = 96000;
        const BlockQuality quality = deckQuality(faults);
        const double speed = 1 + percent / 100;
        EXPECT_NEAR(quality.speedPercent, 100 * (speed * romSpeed - 1), 0.01);
        EXPECT_NEAR(quality.leaderSeconds, 10.5 / speed, 0.002);
        // Below it by the worst 1 % of the crossings' jitter.
        EXPECT_NEAR(quality.marginPercent, romMargin, 1.0);
        EXPECT_EQ(quality.nearCells, 0);
    }
}

// Noise on every sample of a tapecast WAV, as the 8-bit scan reads it, and
// hiss through a deck on the ROM's tape, as a converted capture.
TEST(BlockQuality, FallsAsNoiseGrows) {
    std::vector<std::vector<double>> tapecast;
    std::vector<std::vector<double>> deck;
    const std::vector<uint8_t> data = [] {
        std::mt19937 random(3);
        std::vector<uint8_t> bytes(256);
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        return bytes;
    }();
    const Signal clean = tapecastSignal(data, 1000);
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::vector<double>& figures = tapecast.emplace_back();
        for (const int noise : {0, 10, 20, 30, 40}) {
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> offset(-noise, noise);
            Signal noisy = clean;
            for (uint8_t& sample : noisy.bytes) {
                sample = static_cast<uint8_t>(std::clamp(sample + offset(random), 0, 255));
            }
            figures.push_back(measureOnly(noisy).qualityPercent);
        }
        std::vector<double>& hissed = deck.emplace_back();
        for (const double snr : {40.0, 25.0, 18.0, 14.0, 11.0}) {
            DeckFaults faults = plainDeck(seed);
            faults.hissSnrDb = snr;
            hissed.push_back(deckQuality(faults).qualityPercent);
        }
    }
    expectFalling(tapecast);
    expectFalling(deck);
}

// Wow and flutter, the speed error that varies along the tape, which the
// leader's mean speed cannot take out of the cells.
TEST(BlockQuality, FallsAsSpeedErrorGrows) {
    std::vector<std::vector<double>> bySeed;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::vector<double>& figures = bySeed.emplace_back();
        for (const double wow : {0.0, 0.5, 1.0, 2.0, 3.0, 5.0}) {
            DeckFaults faults = plainDeck(seed);
            faults.hissSnrDb = 30;
            faults.wowPercent = wow;
            faults.flutterPercent = wow / 2;
            figures.push_back(deckQuality(faults).qualityPercent);
        }
    }
    expectFalling(bySeed);
}

// One tape captured twice: on a good deck at 48000, and on a worse one at
// 44100 (more hiss, less treble, wow, its head out of line). The figure ranks
// them for every seed, and each capture keeps its rank against the same
// deck with a seed of its own.
TEST(BlockQuality, RanksTwoCapturesOfOneTape) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        DeckFaults good = plainDeck(seed);
        good.rate = 48000;
        good.lowpassHz = 9000;
        good.hissSnrDb = 26;
        good.wowPercent = 0.3;
        DeckFaults worse = plainDeck(seed);
        worse.lowpassHz = 4000;
        worse.hissSnrDb = 17;
        worse.wowPercent = 1;
        worse.flutterPercent = 0.3;
        worse.azimuthMicroseconds = 60;
        const BlockQuality cleaner = deckQuality(good, seed);
        const BlockQuality noisier = deckQuality(worse, seed);
        EXPECT_GT(cleaner.qualityPercent, noisier.qualityPercent);
    }
}

}  // namespace
namespace {

// White noise from the sound card on the slow edges of a dull deck crosses
// the level several times at each edge, and a strong low-pass stretches the
// last leader half into the sync. Blocks that the decoder reads with their
// checksum keep a figure that says so, neither split cells nor a lost leader.
TEST(BlockQuality, SlowEdgesAndTheirNoiseAreNoFault) {
    const std::vector<uint8_t> data = [] {
        std::mt19937 random(5);
        std::vector<uint8_t> bytes(256);
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        return bytes;
    }();
    struct Case {
        double lowpassHz;
        float noise;  // its RMS, in full scale against the signal's peak of 0.3
    };
    for (const Case& c : {Case{1000, 0}, Case{1500, 0.02f}, Case{2500, 0.04f}}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << c.lowpassHz << " Hz, noise " << c.noise << ", seed " << seed);
            DeckFaults faults = plainDeck(seed);
            faults.lowpassHz = c.lowpassHz;
            Capture capture = playTape(romWriteTape(data), faults);
            std::mt19937 random(seed);
            std::normal_distribution<float> noise(0, c.noise);
            for (float& level : capture.channels[0]) {
                level += noise(random);
            }
            const Signal signal = convertedCapture(capture);
            std::vector<bool> checksums;
            const std::vector<BlockQuality> figures =
                measureBlocks<RobustDecoder, EdgeRule::NewClass>(signal, &checksums);
            ASSERT_EQ(figures.size(), 1u);
            ASSERT_TRUE(checksums[0]);
            EXPECT_NEAR(figures[0].leaderSeconds, 10.5, 0.01);
            EXPECT_GT(figures[0].qualityPercent, 50);
        }
    }
}

}  // namespace
