#include "decoder/fast_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <random>
#include <vector>

#include "6502/disk_writer_bytes.h"
#include "6502/fast_loader_bytes.h"
#include "encoder/disk_recording.h"

namespace {

// The fast format's half-cycles, in nanoseconds: 45000 for a 0 bit's two
// halves, 80000 for a 1's.
using Halves = std::vector<int64_t>;
constexpr int64_t kZeroHalf = 45000;
constexpr int64_t kOneHalf = 80000;

void appendBits(Halves& halves, std::initializer_list<int> bits) {
    for (int bit : bits) {
        halves.insert(halves.end(), 2, bit != 0 ? kOneHalf : kZeroHalf);
    }
}

void appendGap(Halves& halves, int cycles) {
    halves.insert(halves.end(), 2 * static_cast<size_t>(cycles), kOneHalf);
}

void appendByte(Halves& halves, uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        appendBits(halves, {(byte >> bit) & 1});
    }
}

// A record: its gap, the sync, its bytes and s1, s2 (from $5A and $A5,
// s1 += byte, s2 += s1), written out here as the format gives it.
void appendRecord(Halves& halves, int gap, const std::vector<uint8_t>& bytes) {
    appendGap(halves, gap);
    appendBits(halves, {0});
    unsigned s1 = 0x5A;
    unsigned s2 = 0xA5;
    for (uint8_t byte : bytes) {
        appendByte(halves, byte);
        s1 = (s1 + byte) % 256;
        s2 = (s2 + s1) % 256;
    }
    appendByte(halves, static_cast<uint8_t>(s1));
    appendByte(halves, static_cast<uint8_t>(s2));
}

struct Segment {
    uint16_t address;
    std::vector<uint8_t> bytes;
};

// Where each record's sync begins and where it ends, as half-cycle indexes.
struct RecordPlace {
    size_t sync;
    size_t end;
};

// The whole fast part: lead-in, each segment's header and data records, the
// end record, the tail.
Halves fastPart(const std::vector<Segment>& segments, std::vector<RecordPlace>* places = nullptr) {
    Halves halves;
    const auto count = static_cast<uint8_t>(segments.size());
    auto record = [&](int gap, const std::vector<uint8_t>& bytes) {
        const size_t sync = halves.size() + 2 * static_cast<size_t>(gap);
        appendRecord(halves, gap, bytes);
        if (places != nullptr) {
            places->push_back({sync, halves.size()});
        }
    };
    for (size_t k = 0; k < segments.size(); ++k) {
        const Segment& segment = segments[k];
        const auto length = segment.bytes.size();
        record(k == 0 ? 3750 : 100,
               {static_cast<uint8_t>(k + 1), count, static_cast<uint8_t>(segment.address & 0xFF),
                static_cast<uint8_t>(segment.address >> 8), static_cast<uint8_t>(length & 0xFF),
                static_cast<uint8_t>(length >> 8)});
        record(100, segment.bytes);
    }
    record(100, {0, count, 0, 0, 0, 0});
    appendGap(halves, 100);
    return halves;
}

struct Conditions {
    uint32_t rate = 44100;
    // Tape speed: 1.03 plays 3 % fast, every half 3 % shorter.
    double speed = 1.0;
    // -1: the signal inverted.
    int polarity = 1;
    // Added to every sample, as a capture's offset or hum at that moment.
    double offset = 0.0;
};

// The samples: `before` samples of a ROM-speed square wave (1 kHz), then
// each half a half-sine of amplitude 100 evaluated at each sample's time,
// positive first; `boundaries` holds where each half begins and the last
// ends, in samples.
struct Signal {
    std::vector<int8_t> samples;
    std::vector<double> boundaries;
};

int8_t sampleByte(double value) {
    return static_cast<int8_t>(static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)));
}

Signal makeSignal(const Halves& halves, const Conditions& conditions, int32_t before = 441,
                  const Halves& after = {}) {
    Signal signal;
    const double rate = conditions.rate;
    // The square wave ends on its low half, as a block's end cycle does.
    const int32_t squareHalf = static_cast<int32_t>(rate / 2000.0);
    for (int32_t n = 0; n < before; ++n) {
        const double sign = ((before - 1 - n) / squareHalf) % 2 == 0 ? -1.0 : 1.0;
        signal.samples.push_back(
            sampleByte(128 + conditions.offset + conditions.polarity * sign * 100));
    }
    Halves all = halves;
    all.insert(all.end(), after.begin(), after.end());
    double start = before / rate;
    int32_t n = before;
    double sign = 1.0;
    for (int64_t half : all) {
        const double length = static_cast<double>(half) * 1e-9 / conditions.speed;
        signal.boundaries.push_back(start * rate);
        const double end = start + length;
        for (; n / rate < end; ++n) {
            const double t = n / rate;
            signal.samples.push_back(
                sampleByte(128 + conditions.offset +
                           conditions.polarity * sign * 100 *
                               std::sin(std::numbers::pi * (t - start) / length)));
        }
        start = end;
        sign = -sign;
    }
    signal.boundaries.push_back(start * rate);
    return signal;
}

std::vector<double> crossingsOf(const Signal& signal, float dc = 0.0f) {
    CrossingScanner scanner(signal.samples.data(), 0, static_cast<int32_t>(signal.samples.size()),
                            dc, 20.0);
    std::vector<double> crossings;
    for (double crossing = scanner.next(); crossing >= 0.0; crossing = scanner.next()) {
        crossings.push_back(crossing);
    }
    return crossings;
}

Halves randomBits(int count, uint32_t seed) {
    std::mt19937 random(seed);
    Halves halves;
    for (int i = 0; i < count; ++i) {
        appendBits(halves, {static_cast<int>(random() & 1)});
    }
    return halves;
}

// Each crossing lies where its half begins, to a fifth of a sample: 4.5 us
// at 44100, against the 35 us between either bit's cycle and the threshold.
// The worst are where a 45 us half meets an 80 us one, whose slopes differ;
// whole samples would be 23 us off.
TEST(CrossingScanner, FindsEachHalfSinesCrossingBetweenSamples) {
    for (const uint32_t rate : {44100u, 48000u, 96000u}) {
        SCOPED_TRACE(rate);
        Conditions conditions;
        conditions.rate = rate;
        const Signal signal = makeSignal(randomBits(400, rate), conditions);
        const std::vector<double> crossings = crossingsOf(signal);
        // The square wave's crossings, then one for each half after the first.
        const std::vector<double> fast(crossings.end() - (signal.boundaries.size() - 2),
                                       crossings.end());
        double worst = 0.0;
        for (size_t i = 0; i < fast.size(); ++i) {
            worst = std::max(worst, std::abs(fast[i] - signal.boundaries[i + 1]));
        }
        EXPECT_LT(worst, 0.2);
    }
}

// An offset moves the rising and the falling crossings apart, the halves
// unequal, but each full cycle, between crossings of one direction, keeps
// its length.
TEST(CrossingScanner, FullCyclesKeepTheirLengthUnderAnOffset) {
    for (const double offset : {-30.0, 20.0}) {
        SCOPED_TRACE(offset);
        Conditions conditions;
        conditions.offset = offset;
        const Signal signal = makeSignal(randomBits(400, 7), conditions);
        const std::vector<double> crossings = crossingsOf(signal);
        const size_t first = crossings.size() - (signal.boundaries.size() - 2);
        double worstHalf = 0.0;
        double worstCycle = 0.0;
        for (size_t i = first; i + 2 < crossings.size(); ++i) {
            const size_t b = i - first + 1;
            worstHalf =
                std::max(worstHalf, std::abs((crossings[i + 1] - crossings[i]) -
                                             (signal.boundaries[b + 1] - signal.boundaries[b])));
            worstCycle =
                std::max(worstCycle, std::abs((crossings[i + 2] - crossings[i]) -
                                              (signal.boundaries[b + 2] - signal.boundaries[b])));
        }
        EXPECT_GT(worstHalf, 0.3);
        EXPECT_LT(worstCycle, 0.35);
    }
}

// The lead-in's search: a run of 160 us cycles long enough, after a signal
// at ROM speed, found at its first crossing with its cycle measured.
TEST(FindFastLeadIn, FindsTheRunOfOneBitsAfterTheRomSpeedPart) {
    struct Case {
        const char* name;
        int cycles;
        int64_t half;
        Conditions conditions;
        bool found;
    };
    Conditions at48000;
    at48000.rate = 48000;
    Conditions fast;
    fast.speed = 1.03;
    Conditions slowInverted;
    slowInverted.speed = 0.97;
    slowInverted.polarity = -1;
    Conditions converted;
    converted.rate = 96000;
    converted.offset = 15;
    const Case cases[] = {
        {"44100", 600, kOneHalf, {}, true},
        {"48000", 600, kOneHalf, at48000, true},
        {"+3 %", 600, kOneHalf, fast, true},
        {"-3 %, inverted", 600, kOneHalf, slowInverted, true},
        {"96000, offset", 600, kOneHalf, converted, true},
        {"too short a run", kLeadInCycles - 2, kOneHalf, {}, false},
        {"0 bits only", 2000, kZeroHalf, {}, false},
        {"cycles of 200 us", 2000, 100000, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Halves halves(2 * static_cast<size_t>(c.cycles), c.half);
        const Signal signal = makeSignal(halves, c.conditions, 3000);
        const FastLeadIn leadIn =
            findFastLeadIn(signal.samples.data(), 0, static_cast<int32_t>(signal.samples.size()),
                           static_cast<float>(c.conditions.offset), c.conditions.rate);
        if (!c.found) {
            EXPECT_EQ(leadIn.start, -1);
            continue;
        }
        EXPECT_NEAR(leadIn.start, 3000, 1);
        EXPECT_NEAR(leadIn.cycle, 160e-6 * c.conditions.rate / c.conditions.speed, 0.01);
    }
}

// The search starts where it is told, a lead-in at its very end is too short
// to count, and a rate at which a 0 bit's half is a sample finds none.
TEST(FindFastLeadIn, SearchesOnlyItsRange) {
    const Signal signal = makeSignal(Halves(4000, kOneHalf), {}, 3000);
    const auto end = static_cast<int32_t>(signal.samples.size());
    EXPECT_NEAR(findFastLeadIn(signal.samples.data(), 8000, end, 0.0f, 44100).start, 8000, 8);
    EXPECT_EQ(findFastLeadIn(signal.samples.data(), end - 3000, end, 0.0f, 44100).start, -1);
    EXPECT_EQ(findFastLeadIn(signal.samples.data(), 0, 6000, 0.0f, 44100).start, -1);
    // A header's rate of 0, or one at which a 0 bit's half is a sample.
    EXPECT_EQ(findFastLeadIn(signal.samples.data(), 0, end, 0.0f, 0).start, -1);
    EXPECT_EQ(findFastLeadIn(signal.samples.data(), 0, end, 0.0f, 22049).start, -1);
}

std::vector<uint8_t> bytesOf(const std::vector<Segment>& segments) {
    std::vector<uint8_t> bytes;
    for (const Segment& segment : segments) {
        bytes.insert(bytes.end(), segment.bytes.begin(), segment.bytes.end());
    }
    return bytes;
}

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

struct Decoded {
    DecodedFastPart part;
    std::vector<uint8_t> bytes;
};

Decoded decode(const Signal& signal, uint32_t rate, float dc = 0.0f) {
    const auto end = static_cast<int32_t>(signal.samples.size());
    const FastLeadIn leadIn = findFastLeadIn(signal.samples.data(), 0, end, dc, rate);
    EXPECT_GE(leadIn.start, 0);
    Decoded decoded;
    if (leadIn.start < 0) {
        return decoded;
    }
    ByteBuffer buffer;
    decoded.part = decodeFastPart(signal.samples.data(), leadIn, end, dc, buffer);
    decoded.bytes.assign(buffer.data, buffer.data + buffer.length);
    return decoded;
}

// Two segments under each condition a recording may come in: every byte,
// each header's fields, each segment's place (from its header's sync to its
// data record's end), and the end record.
TEST(DecodeFastPart, ReadsEverySegmentUnderEachCondition) {
    struct Case {
        const char* name;
        Conditions conditions;
        std::vector<uint8_t> first;
    };
    auto conditions = [](uint32_t rate, double speed, int polarity, double offset) {
        Conditions made;
        made.rate = rate;
        made.speed = speed;
        made.polarity = polarity;
        made.offset = offset;
        return made;
    };
    const Case cases[] = {
        {"44100", conditions(44100, 1.0, 1, 0), randomBytes(1000, 1)},
        {"48000", conditions(48000, 1.0, 1, 0), randomBytes(1000, 2)},
        {"96000", conditions(96000, 1.0, 1, 0), randomBytes(1000, 3)},
        {"inverted", conditions(44100, 1.0, -1, 0), randomBytes(1000, 4)},
        {"+3 %", conditions(44100, 1.03, 1, 0), randomBytes(1000, 5)},
        {"-3 % at 48000, inverted", conditions(48000, 0.97, -1, 0), randomBytes(1000, 6)},
        {"offset", conditions(44100, 1.0, 1, 25), randomBytes(1000, 7)},
        {"$00", conditions(44100, 1.0, 1, 0), std::vector<uint8_t>(1000, 0x00)},
        {"$FF", conditions(44100, 1.0, 1, 0), std::vector<uint8_t>(1000, 0xFF)},
        {"$55", conditions(44100, 1.0, 1, 0), std::vector<uint8_t>(1000, 0x55)},
        {"$AA", conditions(48000, 1.0, 1, 0), std::vector<uint8_t>(1000, 0xAA)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Segment> segments = {{0x2000, c.first}, {0x9FFF, {0x42}}};
        std::vector<RecordPlace> places;
        const Signal signal = makeSignal(fastPart(segments, &places), c.conditions);
        const Decoded decoded =
            decode(signal, c.conditions.rate, static_cast<float>(c.conditions.offset));
        EXPECT_EQ(decoded.bytes, bytesOf(segments));
        ASSERT_EQ(decoded.part.segments.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            const DecodedSegment& segment = decoded.part.segments[k];
            EXPECT_TRUE(segment.headerMatches && segment.dataMatches);
            EXPECT_EQ(segment.index, static_cast<int32_t>(k + 1));
            EXPECT_EQ(segment.count, 2);
            EXPECT_EQ(segment.address, segments[k].address);
            EXPECT_EQ(segment.bytes, static_cast<int32_t>(segments[k].bytes.size()));
            EXPECT_NEAR(segment.start, signal.boundaries[places[2 * k].sync], 1.0);
            EXPECT_NEAR(segment.end, signal.boundaries[places[2 * k + 1].end], 1.0);
        }
        EXPECT_TRUE(decoded.part.complete);
        EXPECT_EQ(decoded.part.end, static_cast<int32_t>(signal.samples.size()));
    }
}

// The fast part ends at the first half-cycle too long for it: the scan at
// ROM speed goes on from the tail's last crossing.
TEST(DecodeFastPart, EndsWhereTheSignalSlowsDown) {
    const Halves slow(40, 500000);
    const Halves fast = fastPart({{0x0800, {1, 2, 3}}});
    const Signal signal = makeSignal(fast, {}, 441, slow);
    const Decoded decoded = decode(signal, 44100);
    EXPECT_TRUE(decoded.part.complete);
    EXPECT_NEAR(decoded.part.end, signal.boundaries[fast.size()], 1.0);
}

// Each fault is caught by its record's check or its framing. A failed data
// record leaves the next segment readable; a failed header stops the part,
// whose data length it no longer knows.
TEST(DecodeFastPart, ReportsEachDamagedRecord) {
    const std::vector<Segment> segments = {{0x4000, std::vector<uint8_t>(4096, 0x55)},
                                           {0x6000, randomBytes(300, 9)}};
    std::vector<RecordPlace> places;
    const Halves good = fastPart(segments, &places);
    // Half-cycle indexes inside the records: a data byte's bit, a header's.
    const size_t firstData = places[1].sync + 2 + 2 * 8 * 100;
    const size_t secondHeader = places[2].sync + 2 + 2 * 8 * 2;
    struct Case {
        const char* name;
        Halves halves;
        std::vector<bool> matches;
        bool complete;
    };
    auto flipped = [&](size_t at) {
        Halves halves = good;
        const int64_t other = halves[at] == kOneHalf ? kZeroHalf : kOneHalf;
        halves[at] = other;
        halves[at + 1] = other;
        return halves;
    };
    auto dropped = [&](size_t at) {
        Halves halves = good;
        halves.erase(halves.begin() + static_cast<std::ptrdiff_t>(at));
        return halves;
    };
    auto added = [&](size_t at) {
        Halves halves = good;
        halves.insert(halves.begin() + static_cast<std::ptrdiff_t>(at), kZeroHalf);
        return halves;
    };
    auto cut = [&](size_t at) {
        return Halves(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at));
    };
    const Case cases[] = {
        {"a data bit", flipped(firstData), {false, true}, true},
        {"a dropped half-cycle", dropped(firstData + 1), {false, true}, true},
        {"an extra half-cycle", added(firstData + 1), {false, true}, true},
        {"a header bit", flipped(secondHeader), {true, false}, false},
        {"the end record", flipped(places[4].sync + 2 + 2 * 8 * 3), {true, true}, false},
        {"cut in the data", cut(places[3].end - 40), {true, false}, false},
        {"cut before the end record", cut(places[4].sync - 20), {true, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decode(makeSignal(c.halves, {}), 44100);
        std::vector<bool> matches;
        for (const DecodedSegment& segment : decoded.part.segments) {
            matches.push_back(segment.headerMatches && segment.dataMatches);
        }
        EXPECT_EQ(matches, c.matches);
        EXPECT_EQ(decoded.part.complete, c.complete);
    }
}

// The loader's block is recognised by its bytes: the -s fast block is them
// exactly, LOAD's program block holds them from $0814, after the BASIC line
// from $0801. Anything else before a lead-in is no loader's.
TEST(IsFastLoaderBlock, TakesTheLoaderAndTheProgramThatHoldsIt) {
    const std::vector<uint8_t> loader(kFastLoaderBytes.begin(), kFastLoaderBytes.end());
    // The line's 19 bytes, the loader, the 0 that LOAD's block ends with.
    std::vector<uint8_t> program(0x0814 - 0x0801 + loader.size() + 1, 0x3A);
    std::copy(loader.begin(), loader.end(), program.begin() + (0x0814 - 0x0801));
    program.back() = 0;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loader;
    };
    std::vector<uint8_t> changed = loader;
    changed[100] ^= 0x01;
    std::vector<uint8_t> longer = loader;
    longer.push_back(0);
    const Case cases[] = {
        {"the loader", loader, true},
        {"LOAD's program", program, true},
        {"a byte changed", changed, false},
        {"a byte short", std::vector<uint8_t>(loader.begin(), loader.end() - 1), false},
        {"a byte more", longer, false},
        {"the program a byte short", std::vector<uint8_t>(program.begin(), program.end() - 2),
         false},
        {"no bytes", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isFastLoaderBlock(c.bytes.data(), static_cast<int32_t>(c.bytes.size())),
                  c.loader);
    }
}

// A disk recording as the encoder makes it, a mostly empty image (short
// chunks, the pauses as long as for any image) with a sector of random bytes
// in each chunk, and where each chunk's header has its sync, in samples: 1 s
// of 1 bits before the first, the pause after the chunk before otherwise.
struct DiskSignal {
    std::vector<uint8_t> image;
    DiskRecording disk;
    std::vector<double> headerSyncs;
};

DiskSignal makeDiskSignal(int32_t rate, const DiskWriterSettings& settings = {}) {
    DiskSignal signal;
    signal.image.assign(kDiskImageBytes, 0);
    for (int32_t track : {0, 9, 20, 34}) {
        const std::vector<uint8_t> sector = randomBytes(kSectorBytes, static_cast<uint32_t>(track));
        std::copy(sector.begin(), sector.end(),
                  signal.image.begin() + track * kTrackBytes + 5 * kSectorBytes);
    }
    signal.disk = makeDiskRecording(FastStart::Monitor, signal.image, settings, rate, 1000);
    for (size_t k = 0; k < signal.disk.chunks.size(); ++k) {
        const double gap = k == 0
                               ? kDiskWriterStartSeconds
                               : diskChunkPauseSeconds(signal.disk.chunks[k - 1].header.trackCount);
        signal.headerSyncs.push_back((signal.disk.chunkStarts[k] +
                                      std::ceil(gap * kFastOnesPerSecond) / kFastOnesPerSecond) *
                                     rate);
    }
    return signal;
}

DecodedFastPart decodeSamples(const ByteBuffer& buffer, uint32_t rate) {
    const auto* samples = reinterpret_cast<const int8_t*>(buffer.data);
    const FastLeadIn leadIn = findFastLeadIn(samples, 0, buffer.length, 0.0f, rate);
    EXPECT_GE(leadIn.start, 0);
    if (leadIn.start < 0) {
        return {};
    }
    ByteBuffer decoded;
    return decodeFastPart(samples, leadIn, buffer.length, 0.0f, decoded);
}

// Every chunk after the writer, at both rates and in both orders, with other
// settings in the writer: its header as made, its data record's bytes, its
// place from its header's sync to before the next chunk's gap, and the image
// the chunks give.
TEST(DecodeFastPart, ReadsADisksChunksAfterTheWriter) {
    struct Case {
        const char* name;
        int32_t rate;
        DiskWriterSettings settings;
    };
    const Case cases[] = {
        {"44100", 44100, {}},
        {"48000, ProDOS order, slot 5, drive 2", 48000, {5, 2, 17, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiskSignal signal = makeDiskSignal(c.rate, c.settings);
        const DecodedFastPart part = decodeSamples(signal.disk.recording.samples, c.rate);
        ASSERT_TRUE(part.disk.has_value());
        EXPECT_EQ(part.disk->prodosOrder, c.settings.prodosOrder);
        const std::vector<DiskChunk>& made = signal.disk.chunks;
        ASSERT_EQ(part.disk->chunks.size(), made.size());
        for (size_t k = 0; k < made.size(); ++k) {
            const DecodedDiskChunk& chunk = part.disk->chunks[k];
            EXPECT_TRUE(chunk.headerMatches && chunk.dataMatches && !chunk.cut);
            EXPECT_EQ(diskChunkHeaderBytes(chunk.header), diskChunkHeaderBytes(made[k].header));
            EXPECT_EQ(chunk.payload, made[k].payload);
            // The sync's first crossing, truncated to its sample, against a
            // gap that starts at the first sample at or after its time.
            EXPECT_NEAR(chunk.start, signal.headerSyncs[k], 2.0);
            // The next chunk's gap, or the last chunk's pause as a tail.
            const double tail =
                std::ceil(diskChunkPauseSeconds(made[k].header.trackCount) * kFastOnesPerSecond) /
                kFastOnesPerSecond;
            const double next = k + 1 < made.size()
                                    ? signal.disk.chunkStarts[k + 1] * c.rate
                                    : signal.disk.recording.samples.length - tail * c.rate;
            // The last chunk's tail is no whole number of samples: its end
            // may share the sample where the tail begins.
            EXPECT_LE(chunk.end, std::ceil(next));
            EXPECT_GT(chunk.end, next - 0.001 * c.rate);
        }
        const DiskImage image = assembleDiskImage(*part.disk);
        EXPECT_TRUE(image.whole());
        EXPECT_EQ(image.bytes, signal.image);
        EXPECT_EQ(part.end, signal.disk.recording.samples.length);
    }
}

// A dropout (silence, where the fast signal seems to end) loses no chunk in
// a pause, and in a chunk's records only that chunk: a data record whose
// sync is lost leaves its chunk without data, a header lost leaves it
// unread, and the scan finds the next header after the pause.
TEST(DecodeFastPart, ReadsADisksChunksOnPastADropout) {
    const int32_t rate = 44100;
    const DiskSignal signal = makeDiskSignal(rate);
    struct Case {
        const char* name;
        double from;  // seconds after chunk 2's header sync
        double length;
        // Each chunk read: its number, whether its data matched.
        std::vector<std::pair<int, bool>> chunks;
    };
    const Case cases[] = {
        {"in the pause before chunk 2", -2.0, 0.05, {{1, true}, {2, true}, {3, true}, {4, true}}},
        {"where chunk 2's data record starts",
         0.012,
         0.02,
         {{1, true}, {2, false}, {3, true}, {4, true}}},
        {"over chunk 2's header", -0.01, 0.02, {{1, true}, {3, true}, {4, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer samples;
        const ByteBuffer& whole = signal.disk.recording.samples;
        appendBytesToBuffer(samples, whole.data, whole.length);
        const auto from = static_cast<int32_t>(signal.headerSyncs[1] + c.from * rate);
        std::fill(samples.data + from, samples.data + from + static_cast<int32_t>(c.length * rate),
                  128);
        const DecodedFastPart part = decodeSamples(samples, rate);
        ASSERT_TRUE(part.disk.has_value());
        std::vector<std::pair<int, bool>> chunks;
        for (const DecodedDiskChunk& chunk : part.disk->chunks) {
            EXPECT_TRUE(chunk.headerMatches);
            chunks.emplace_back(chunk.header.number, chunk.dataMatches);
        }
        EXPECT_EQ(chunks, c.chunks);
        // Chunk 2's tracks, 9-17, alone are missing when it is.
        const bool secondRead = c.chunks.size() == 4 && c.chunks[1].second;
        const DiskImage image = assembleDiskImage(*part.disk);
        for (int32_t track = 0; track < kDiskTracks; ++track) {
            EXPECT_EQ(image.tracks[static_cast<size_t>(track)],
                      secondRead || track < 9 || track > 17)
                << track;
        }
    }
}

// The writer is known by its bytes whatever its four settings hold; a byte
// changed just outside them, or a length of one more or less, is another
// segment, after which no chunk is read.
TEST(IsDiskWriter, TakesTheWriterWithAnySettings) {
    std::vector<uint8_t> writer(kDiskWriterBytes.begin(), kDiskWriterBytes.end());
    std::vector<uint8_t> settings = writer;
    for (uint16_t at = kDiskWriterSlot16Offset; at <= kDiskWriterOrderOffset; ++at) {
        settings[at] ^= 0xA5;
    }
    auto changed = [&](size_t at) {
        std::vector<uint8_t> bytes = writer;
        bytes[at] ^= 0x01;
        return bytes;
    };
    std::vector<uint8_t> longer = writer;
    longer.push_back(0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool isWriter;
    };
    const Case cases[] = {
        {"the writer", writer, true},
        {"other settings", settings, true},
        {"the byte before the settings", changed(kDiskWriterSlot16Offset - 1), false},
        {"the byte after them", changed(kDiskWriterOrderOffset + 1), false},
        {"the last byte", changed(writer.size() - 1), false},
        {"a byte short", std::vector<uint8_t>(writer.begin(), writer.end() - 1), false},
        {"a byte more", longer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isDiskWriter(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.isWriter);
    }
}

}  // namespace
