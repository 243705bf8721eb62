#include "encoder/fast_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "6502/fast_loader_bytes.h"
#include "encoder/cassette.h"

namespace {

// The zero crossings of the fast part as written: where the line between two
// samples on either side of 128 meets it, in microseconds from the part's
// start.
std::vector<double> crossings(const FastRecording& r, int32_t rate) {
    std::vector<double> found;
    const auto first = static_cast<int32_t>(std::lround(r.romSeconds * rate));
    const uint8_t* s = r.samples.data;
    for (int32_t i = first + 1; i < r.samples.length; ++i) {
        const double a = s[i - 1] - 128.0;
        const double b = s[i] - 128.0;
        // A sample of exactly 128 at a boundary counts once, on its far side.
        if ((a > 0 && b <= 0) || (a < 0 && b >= 0)) {
            const double at = (i - 1 + a / (a - b) - first) * 1e6 / rate;
            if (found.empty() || at - found.back() > 10) {
                found.push_back(at);
            }
        }
    }
    return found;
}

// The bits of the fast part from its halves: two halves of 45 us a 0, of
// 80 us a 1; the largest error of a half against its nominal length.
struct Bits {
    std::vector<bool> bits;
    double largestError = 0;
};

Bits bitsOf(const std::vector<double>& at) {
    Bits made;
    // The first crossing ends the lead-in's first positive half, which
    // starts at time 0.
    double previous = 0;
    std::vector<double> halves;
    for (const double t : at) {
        halves.push_back(t - previous);
        previous = t;
    }
    for (size_t i = 0; i + 1 < halves.size(); i += 2) {
        const bool one = halves[i] > 62.5;
        const double nominal = one ? 80 : 45;
        made.largestError = std::max(
            {made.largestError, std::abs(halves[i] - nominal), std::abs(halves[i + 1] - nominal)});
        made.bits.push_back(one);
    }
    return made;
}

uint8_t byteAt(const std::vector<bool>& bits, size_t at) {
    uint8_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
        value = static_cast<uint8_t>(value << 1 | bits[at + i]);
    }
    return value;
}

}  // namespace

// Two segments and a go, at both rates: every half as long as it should be
// to within the error of lines drawn between its samples, and the records laid out as the loader
// reads them.
TEST(FastRecording, HalvesAndRecordsAsWritten) {
    const std::vector<uint8_t> first = {0x00, 0xFF, 0x55, 0xAA, 0x12};
    const std::vector<uint8_t> second(300, 0xC3);
    const std::vector<FastSegment> segments = {{0x2000, first}, {0x0400, second}};
    for (const int32_t rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const FastRecording r = makeFastRecording(FastStart::Monitor, segments, 0x2003, rate, 1000);
        const Bits read = bitsOf(crossings(r, rate));
        std::printf("[ crossing ] %d: largest error of a written half %.3f us\n", rate,
                    read.largestError);
        // Lines between samples cut the kink where halves of two lengths meet:
        // this error, in the loader's budget, stays under 4 us.
        EXPECT_LT(read.largestError, 4.0);

        const std::vector<bool>& bits = read.bits;
        size_t at = 0;
        // A record: its gap of 1 bits, its sync, then its bytes and check.
        const auto record = [&](size_t gap, const std::vector<uint8_t>& bytes) {
            for (size_t i = 0; i < gap; ++i) {
                ASSERT_TRUE(bits.at(at + i)) << "gap bit " << i;
            }
            at += gap;
            ASSERT_FALSE(bits.at(at++));
            uint8_t s1 = 0x5A;
            uint8_t s2 = 0xA5;
            for (const uint8_t b : bytes) {
                ASSERT_EQ(byteAt(bits, at), b);
                at += 8;
                s1 = static_cast<uint8_t>(s1 + b);
                s2 = static_cast<uint8_t>(s2 + s1);
            }
            EXPECT_EQ(byteAt(bits, at), s1);
            EXPECT_EQ(byteAt(bits, at + 8), s2);
            at += 16;
        };
        record(3750, {1, 2, 0x00, 0x20, 5, 0});
        record(100, first);
        record(100, {2, 2, 0x00, 0x04, 44, 1});
        record(100, second);
        record(100, {0, 2, 0x03, 0x20, 1, 0});
        // The tail's last half has no crossing after it.
        EXPECT_EQ(bits.size(), at + 99);
        EXPECT_NEAR(r.fastSeconds, (r.samples.length / static_cast<double>(rate)) - r.romSeconds,
                    1e-9);
    }
}

// The monitor start's loader block is today's block of the loader's bytes,
// sample for sample at 44100; without go the end record asks for RTS.
TEST(FastRecording, TheLoaderBlockAtRomSpeed) {
    const std::vector<uint8_t> bytes(10, 0x77);
    const std::vector<FastSegment> segments = {{0x1000, bytes}};
    const FastRecording r = makeFastRecording(FastStart::Monitor, segments, {}, 44100, 2500);
    const ByteBuffer block = encodeCassette(kFastLoaderBytes.data(), kFastLoaderLength, 2500);
    ASSERT_EQ(static_cast<int32_t>(std::lround(r.romSeconds * 44100)), block.length);
    EXPECT_TRUE(std::equal(block.data, block.data + block.length, r.samples.data));
    const Bits read = bitsOf(crossings(r, 44100));
    // The end record's bytes: 0, M, go 0, mode 0 (RTS).
    const size_t end = read.bits.size() + 1 - 100 - 16 - 48;
    EXPECT_EQ(byteAt(read.bits, end + 32), 0);
    EXPECT_EQ(byteAt(read.bits, end + 8), 1);
    EXPECT_EQ(monitorLoaderBlock().address, 0x0814);
    EXPECT_EQ(monitorLoaderBlock().length, kFastLoaderLength);
}
