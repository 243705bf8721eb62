/*
 * Builds one continuous sample buffer in two signal formats. makeFastRecording first appends the
 * loader as ROM-speed cassette blocks, then lets HalfSines add to the same buffer: a header and a
 * data record for each segment, the end record, the trailing records and the tail. Records are
 * made of bytes, bytes of bits and bits of two half-sines, all on one running clock, so the order
 * of the calls is the order in the signal. The times reported are read off the buffer's length as
 * it grows.
 */
#include "fast_recording.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "6502/fast_loader_bytes.h"
#include "basic/applesoft_listing.h"
#include "basic/basic_program.h"
#include "encoder/cassette.h"

namespace {

// The fast part's half-cycles, in nanoseconds.
constexpr int64_t kZeroHalfNanoseconds = 45'000;
constexpr int64_t kOneHalfNanoseconds = 80'000;
// 3750 bits of 160 us make a lead-in of 0.6 s.
constexpr int32_t kLeadInOnes = 3750;
constexpr double kAmplitude = 100;

// The first byte after LOAD's program block (the loader and the 00 LOAD
// adds): the loader's own LOADEND.
constexpr uint16_t kLoaderEnd = kFastLoaderAddress + kFastLoaderLength + 1;

// The hole from $0800 up to kLoaderEnd keeps segments off the program block and the loader, which
// is still running while they arrive.
constexpr std::array<AddressArea, 2> kAreas = {{{0x0400, 0x07FF}, {kLoaderEnd, 0xBFFF}}};

// Half-sines of the fast part at a rate, each evaluated at every sample's
// exact time, their boundaries kept exactly in nanoseconds.
struct HalfSines {
    ByteBuffer& samples;
    int32_t rate;
    int64_t boundary = 0;  // nanoseconds from the fast part's start
    int64_t nextSample = 0;

    // A half rarely spans a whole number of samples, so their count varies and rounding does not
    // build up. At 44100 a 0 bit starting at time 0 is sampled at 0, 22.7, 45.4 and 68.0 us,
    // giving 128, 228, 126 and 28.
    void half(int64_t nanoseconds, double sign) {
        const int64_t end = boundary + nanoseconds;
        // Samples n with boundary <= n / rate < end.
        for (;; ++nextSample) {
            const int64_t scaled = nextSample * 1'000'000'000;
            // Comparing n x 10^9 with end x rate keeps the test in whole numbers, with no division
            // to round.
            if (scaled >= end * rate) {
                break;
            }
            const long double t = static_cast<long double>(scaled) / rate - boundary;
            const long double phase = std::numbers::pi_v<long double> * t / nanoseconds;
            const long double value = 128 + sign * kAmplitude * std::sin(phase);
            appendByteToBuffer(samples, static_cast<uint8_t>(std::lround(value)));
        }
        boundary = end;
    }
    void bit(bool one) {
        const int64_t length = one ? kOneHalfNanoseconds : kZeroHalfNanoseconds;
        half(length, 1);
        half(length, -1);
    }
    void ones(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            bit(true);
        }
    }
    void byte(uint8_t value) {
        for (int b = 7; b >= 0; --b) {
            bit((value >> b) & 1);
        }
    }
    // A record after its gap: the sync, the bytes, then s1 and s2.
    void record(int32_t gapOnes, std::span<const uint8_t> bytes) {
        ones(gapOnes);
        bit(false);
        // s1 sums the bytes and s2 sums the successive values of s1, both modulo 256, so s2 also
        // depends on the order: 01 02 ends in 5D 5D, but 02 01 in 5D 5E.
        uint8_t s1 = 0x5A;
        uint8_t s2 = 0xA5;
        for (const uint8_t b : bytes) {
            byte(b);
            s1 = static_cast<uint8_t>(s1 + b);
            s2 = static_cast<uint8_t>(s2 + s1);
        }
        byte(s1);
        byte(s2);
    }
};

// The program block's line that clears the run flag and calls the loader.
constexpr std::string_view kLoadLine = "10 POKE 214,0:CALL 2068\n";

// The least leader that lasts kLoadLeaderTenthsOfSeconds with cycles
// counted at `rate`.
int32_t loadLeaderMilliseconds(int32_t rate) {
    // Here a cycle is counted at `rate`, as appendCassetteBlockAt will make it. At 44100 it has 57
    // samples, 1984500 / 570 rounds up to 3482 cycles, and 2678 ms is the least that yields them.
    const int64_t tenCycles = int64_t{10} * cycleLengthAt(kLeaderFrequency, rate);
    const int64_t cycles = (int64_t{kLoadLeaderTenthsOfSeconds} * rate + tenCycles - 1) / tenCycles;
    // leaderCycleCount is milliseconds x 1000 / 769, rounded down.
    return static_cast<int32_t>((cycles * kLeaderFrequency + 999) / 1000);
}

}  // namespace

std::span<const AddressArea> fastSegmentAreas(FastStart) {
    return kAreas;
}

LoaderBlock monitorLoaderBlock() {
    return {kFastLoaderAddress, kFastLoaderLength};
}

FastRecording makeFastRecording(FastStart start, std::span<const FastSegment> segments,
                                std::optional<uint16_t> go, int32_t rate,
                                int32_t leaderMilliseconds,
                                std::span<const TrailingRecord> trailing, int32_t tailOnes) {
    FastRecording recording;
    ByteBuffer& samples = recording.samples;
    if (start == FastStart::Monitor) {
        appendCassetteBlockAt(samples, {kFastLoaderBytes.data(), kFastLoaderLength},
                              leaderMilliseconds, rate);
    } else {
        const ApplesoftListing line = tokenizeApplesoftListing(
            reinterpret_cast<const uint8_t*>(kLoadLine.data()), kLoadLine.size());
        std::vector<uint8_t> image = line.image;
        // The loader must directly follow the tokenized line, because the line's CALL 2068 ($0814)
        // counts on it: 19 bytes from $0801. A line of another length needs another CALL address.
        image.insert(image.end(), kFastLoaderBytes.begin(), kFastLoaderBytes.end());
        const BasicBlocks blocks =
            makeApplesoftBlocks(image.data(), static_cast<int32_t>(image.size()), true);
        appendCassetteBlockAt(samples,
                              {blocks.header.data(), static_cast<int32_t>(blocks.header.size())},
                              leaderMilliseconds, rate);
        // The caller's leader serves the first block only; this one has to outlast LOAD's wait
        // before the second block.
        appendCassetteBlockAt(samples,
                              {blocks.program.data(), static_cast<int32_t>(blocks.program.size())},
                              loadLeaderMilliseconds(rate), rate);
    }
    const int32_t romLength = samples.length;
    recording.romSeconds = static_cast<double>(romLength) / rate;

    HalfSines fast{samples, rate};
    // Number and count take one byte each, which limits a recording to 255 segments; number 0
    // marks the end record.
    const auto count = static_cast<uint8_t>(segments.size());
    int32_t gap = kLeadInOnes;
    for (size_t k = 0; k < segments.size(); ++k) {
        const FastSegment& segment = segments[k];
        const auto length = static_cast<uint16_t>(segment.bytes.size());
        // Words go low byte first: the first of two segments, $4000 bytes at $2000, gives 01 02 00
        // 20 00 40.
        const std::array<uint8_t, 6> header = {
            static_cast<uint8_t>(k + 1),           count,
            static_cast<uint8_t>(segment.address), static_cast<uint8_t>(segment.address >> 8),
            static_cast<uint8_t>(length),          static_cast<uint8_t>(length >> 8)};
        fast.record(gap, header);
        fast.record(kFastRecordGapOnes, segment.bytes);
        gap = kFastRecordGapOnes;
    }
    const uint16_t goAddress = go.value_or(0);
    // The fifth byte tells a missing `go` from a go to address 0, since both send 0000 as the
    // address.
    const std::array<uint8_t, 6> end = {0,
                                        count,
                                        static_cast<uint8_t>(goAddress),
                                        static_cast<uint8_t>(goAddress >> 8),
                                        static_cast<uint8_t>(go ? 1 : 0),
                                        0};
    fast.record(gap, end);
    for (const TrailingRecord& record : trailing) {
        // Taken before the record is added, so that the time points at its gap.
        recording.trailingStarts.push_back(static_cast<double>(samples.length) / rate);
        fast.record(record.gapOnes, record.bytes);
    }
    fast.ones(tailOnes);
    recording.fastSeconds = static_cast<double>(samples.length - romLength) / rate;
    return recording;
}
