#include "decoder/front_end.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

struct Call {
    char kind;  // 'H' half-cycle, 'E' block end
    int32_t period;
    int32_t position;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << call.kind << "(" << call.period << ", " << call.position << ")";
}

Call halfCycle(int32_t period, int32_t position) {
    return {'H', period, position};
}
Call blockEnd(int32_t position) {
    return {'E', 0, position};
}

// The decoder's side of the seam, recording every call. Like the block
// decoder it arms its timeout on a half-cycle and disarms it at the block
// end; it stops the scan at its call number `stopsAt`, counted from 1.
struct RecordingDecoder {
    explicit RecordingDecoder(int32_t armedTimeout, size_t stopsAt = 0)
        : armedTimeout(armedTimeout), stopsAt(stopsAt) {}

    int32_t armedTimeout;
    size_t stopsAt;
    std::vector<Call> calls;
    int32_t timeout = 0;

    bool onHalfCycle(int32_t period, int32_t position) {
        calls.push_back(halfCycle(period, position));
        timeout = armedTimeout;
        return calls.size() != stopsAt;
    }
    bool onBlockEnd(int32_t position) {
        calls.push_back(blockEnd(position));
        timeout = 0;
        return calls.size() != stopsAt;
    }
    int32_t endTimeout() const { return timeout; }
};

// A sample as read, from its signed value (-128..127): the byte value + 128.
int8_t asRead(int value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value + 128));
}

// Runs of (signed sample value, count), as read.
std::vector<int8_t> samplesOf(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int8_t> samples;
    for (const auto& [value, count] : runs) {
        samples.insert(samples.end(), static_cast<size_t>(count), asRead(value));
    }
    return samples;
}

// The DC estimate as plainly as it can be written: the signed values summed
// one by one, the mean truncated toward zero.
int32_t dcSampleBySample(const std::vector<int8_t>& samples) {
    int64_t sum = 0;
    for (const int8_t sample : samples) {
        sum += static_cast<uint8_t>(sample) - 128;
    }
    return static_cast<int32_t>(sum / static_cast<int64_t>(samples.size()));
}

// The scan's rule sample by sample, as plainly as it can be written, with the
// fake's arming: the scan must make exactly these calls.
std::vector<Call> callsSampleBySample(const std::vector<int8_t>& samples, int32_t dc,
                                      int32_t timeout) {
    std::vector<Call> made;
    int32_t armed = 0;
    bool previousHigh = false;
    int32_t runLength = 0;
    int32_t previousEdge = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(samples.size()); ++i) {
        const bool high = static_cast<uint8_t>(samples[i]) - 128 >= dc;
        runLength = high == previousHigh ? runLength + 1 : 0;
        previousHigh = high;
        if (runLength == 5) {
            if (previousEdge >= 0) {
                made.push_back(halfCycle(i - previousEdge, i));
                armed = timeout;
            }
            previousEdge = i;
        }
        if (armed > 0 && i - previousEdge > armed) {
            made.push_back(blockEnd(i));
            armed = 0;
        }
    }
    return made;
}

}  // namespace

TEST(FrontEnd, DcIsTheTruncatedMeanOfTheSignedValues) {
    struct Case {
        std::vector<uint8_t> bytes;
        float dc;
    };
    const Case cases[] = {
        {{228, 28}, 0.0f},        {{0, 255, 128}, 0.0f}, {{124, 125}, -3.0f},  // a mean of -3.5
        {{131, 132}, 3.0f},                                                    // a mean of 3.5
        {{200, 200, 200}, 72.0f}, {{0}, -128.0f},        {{255}, 127.0f},
    };
    for (const Case& c : cases) {
        const std::vector<int8_t> samples(c.bytes.begin(), c.bytes.end());
        std::vector<int8_t> kept = samples;
        EXPECT_EQ(dcEstimate(samples.data(), static_cast<int32_t>(samples.size())), c.dc);
        EXPECT_EQ(samples, kept);
    }
}

// Beyond 2^24 samples a 32-bit sum could leave its range; the extremes test
// the sum's width and the sign of the mean.
TEST(FrontEnd, DcOfMoreThan16MebiSamples) {
    std::vector<int8_t> samples((1 << 24) + 100, asRead(-128));
    EXPECT_EQ(dcEstimate(samples.data(), static_cast<int32_t>(samples.size())), -128.0f);
    std::fill(samples.begin(), samples.end(), asRead(127));
    EXPECT_EQ(dcEstimate(samples.data(), static_cast<int32_t>(samples.size())), 127.0f);
}

// Random lengths (the vector passes and the bytes after them) and random
// values, some near the extremes, against the sum taken sample by sample.
TEST(FrontEnd, DcSameAsSampleBySample) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const auto size =
            std::uniform_int_distribution<size_t>(1, round < 200 ? 200 : 70000)(random);
        const int low = std::array{-128, -128, 100, -20}[round % 4];
        const int high = std::array{127, -100, 127, 20}[round % 4];
        std::vector<int8_t> samples(size);
        for (int8_t& sample : samples) {
            sample = asRead(std::uniform_int_distribution<int>(low, high)(random));
        }
        ASSERT_EQ(dcEstimate(samples.data(), static_cast<int32_t>(samples.size())),
                  static_cast<float>(dcSampleBySample(samples)))
            << "round " << round;
    }
}

TEST(FrontEnd, EdgesHalfCyclesAndBlockEnds) {
    struct Case {
        const char* name;
        std::vector<int8_t> samples;
        float dc;
        int32_t timeout;  // armed by every half-cycle
        std::vector<Call> calls;
    };
    const Case cases[] = {
        {"silent: one high run, only a first edge", samplesOf({{5, 40}}), 5.0f, 0, {}},
        {"starting low, the first edge is at 4",
         samplesOf({{-50, 10}, {50, 10}}),
         0.0f,
         0,
         {halfCycle(11, 15)}},
        {"starting high, the first edge is at 5",
         samplesOf({{50, 10}, {-50, 10}}),
         0.0f,
         0,
         {halfCycle(10, 15)}},
        {"a sample at DC is high", samplesOf({{3, 10}, {2, 10}}), 3.0f, 0, {halfCycle(10, 15)}},
        {"a run of 6 confirms an edge",
         samplesOf({{50, 10}, {-50, 6}, {50, 10}}),
         0.0f,
         0,
         {halfCycle(10, 15), halfCycle(6, 21)}},
        {"a run of 5 is spanned",
         samplesOf({{50, 10}, {-50, 5}, {50, 10}}),
         0.0f,
         0,
         {halfCycle(15, 20)}},
        {"the timeout runs out once, at edge + timeout + 1",
         samplesOf({{50, 10}, {-50, 10}, {50, 40}}),
         0.0f,
         20,
         {halfCycle(10, 15), halfCycle(10, 25), blockEnd(46)}},
        {"the recording ends at edge + timeout",
         samplesOf({{50, 10}, {-50, 10}, {50, 21}}),
         0.0f,
         20,
         {halfCycle(10, 15), halfCycle(10, 25)}},
        {"an edge at edge + timeout + 1 comes first",
         samplesOf({{50, 10}, {-50, 10}, {50, 21}, {-50, 10}}),
         0.0f,
         20,
         {halfCycle(10, 15), halfCycle(10, 25), halfCycle(21, 46)}},
        {"disarmed, no block end",
         samplesOf({{50, 10}, {-50, 10}, {50, 400}}),
         0.0f,
         0,
         {halfCycle(10, 15), halfCycle(10, 25)}},
    };
    for (const Case& c : cases) {
        RecordingDecoder decoder(c.timeout);
        EXPECT_TRUE(
            scanSamples(c.samples.data(), static_cast<int32_t>(c.samples.size()), c.dc, decoder))
            << c.name;
        EXPECT_EQ(decoder.calls, c.calls) << c.name;
    }
}

// The scan ends at the call whose answer is to stop, a half-cycle or a block
// end, and says that it did not reach the end.
TEST(FrontEnd, StopsWhereTheDecoderSays) {
    const std::vector<int8_t> samples =
        samplesOf({{50, 10}, {-50, 10}, {50, 40}, {-50, 10}, {50, 10}});
    const std::vector<Call> all = {halfCycle(10, 15), halfCycle(10, 25), blockEnd(46),
                                   halfCycle(40, 65), halfCycle(10, 75)};
    for (size_t stopsAt = 1; stopsAt <= all.size(); ++stopsAt) {
        RecordingDecoder decoder(20, stopsAt);
        EXPECT_FALSE(
            scanSamples(samples.data(), static_cast<int32_t>(samples.size()), 0.0f, decoder))
            << stopsAt;
        EXPECT_EQ(decoder.calls, std::vector<Call>(all.begin(), all.begin() + stopsAt)) << stopsAt;
    }
    RecordingDecoder decoder(20);
    EXPECT_TRUE(scanSamples(samples.data(), static_cast<int32_t>(samples.size()), 0.0f, decoder));
    EXPECT_EQ(decoder.calls, all);
}

// The DC sum goes over the recording in pieces of a mebibyte: random values
// over several pieces and a partial last one, each piece counted once.
TEST(FrontEnd, DcOverSeveralPiecesSameAsSampleBySample) {
    std::mt19937 random(11);
    for (const size_t size : {size_t{1} << 20, (size_t{3} << 20) + 4093}) {
        std::vector<int8_t> samples(size);
        for (int8_t& sample : samples) {
            sample = asRead(std::uniform_int_distribution<int>(-128, 127)(random));
        }
        // One piece far off the others' mean, so that a piece lost or
        // counted twice shows.
        std::fill(samples.begin(), samples.begin() + (1 << 20), asRead(100));
        ASSERT_EQ(dcEstimate(samples.data(), static_cast<int32_t>(samples.size())),
                  static_cast<float>(dcSampleBySample(samples)))
            << size;
    }
}

// Random runs, many of them shorter than an edge needs, across the scan's
// 64-sample words and its last partial one, against the rule applied sample
// by sample. Some rounds are adversarial: DC at either extreme (no sample can
// be low at -128), samples right at DC and just below it, runs of exactly 5
// and 6, and a fixed run length in step with the 64-sample words or not.
TEST(FrontEnd, SameCallsAsTheSampleBySampleRule) {
    std::mt19937 random(20);
    for (int round = 0; round < 600; ++round) {
        const int32_t dc = round % 4 == 0
                               ? std::uniform_int_distribution<int32_t>(-100, 100)(random)
                               : std::array{-128, 127, 1}[round % 4 - 1];
        const int32_t timeout = std::array{0, 6, 13, 64, 100}[round / 5 % 5];
        const int shape =
            round / 25 % 4;  // 0 random, 1 at the threshold, 2 runs of 5 and 6, 3 fixed
        const int32_t fixedRun = std::array{1, 6, 16, 32, 63, 64, 65, 7}[round % 8];
        // Some signals longer than the scan's first words, so that edges
        // and block ends also fall far into the recording.
        const auto size =
            std::uniform_int_distribution<size_t>(1, round % 10 == 9 ? 40000 : 3000)(random);
        std::vector<int8_t> samples;
        bool high = random() % 2 == 0;
        while (samples.size() < size) {
            int32_t run = random() % 4 == 0 ? std::uniform_int_distribution<int32_t>(1, 150)(random)
                                            : std::uniform_int_distribution<int32_t>(1, 8)(random);
            if (shape == 2) {
                run = 5 + static_cast<int32_t>(random() % 2);
            } else if (shape == 3) {
                run = fixedRun;
            }
            const bool isHigh = high || dc == -128;
            for (int32_t k = 0; k < run && samples.size() < size; ++k) {
                int value = isHigh ? std::uniform_int_distribution<int32_t>(dc, 127)(random)
                                   : std::uniform_int_distribution<int32_t>(-128, dc - 1)(random);
                if (shape == 1) {
                    value = isHigh ? dc : dc - 1;
                }
                samples.push_back(asRead(value));
            }
            high = !high;
        }
        const std::vector<Call> expected = callsSampleBySample(samples, dc, timeout);
        RecordingDecoder decoder(timeout);
        ASSERT_TRUE(scanSamples(samples.data(), static_cast<int32_t>(samples.size()),
                                static_cast<float>(dc), decoder))
            << "round " << round;
        ASSERT_EQ(decoder.calls, expected) << "round " << round;
        // The decoder stops the scan at any one of its calls, a half-cycle
        // or a block end: nothing comes after it.
        if (!expected.empty()) {
            RecordingDecoder stopping(timeout, 1 + random() % expected.size());
            ASSERT_FALSE(scanSamples(samples.data(), static_cast<int32_t>(samples.size()),
                                     static_cast<float>(dc), stopping))
                << "round " << round;
            ASSERT_EQ(stopping.calls,
                      std::vector<Call>(expected.begin(), expected.begin() + stopping.stopsAt))
                << "round " << round;
        }
    }
}

// A glitch inside a half-cycle: a few samples across the level, then the
// same class again for more than 5 samples. Read as 8-bit recordings always
// have been, the run after it confirms an edge and the half-cycle splits in
// two short ones, which look like a sync; for converted captures, a run of
// the class that the last edge confirmed is no edge.
TEST(FrontEnd, AGlitchSplitsAHalfCycleOnlyUnderAnyChange) {
    struct Case {
        const char* name;
        std::vector<int8_t> samples;
        std::vector<Call> anyChange;
        std::vector<Call> newClass;
    };
    const Case cases[] = {
        {"one sample high inside a low half",
         samplesOf({{50, 30}, {-50, 14}, {50, 1}, {-50, 15}, {50, 30}}),
         {halfCycle(30, 35), halfCycle(15, 50), halfCycle(15, 65)},
         {halfCycle(30, 35), halfCycle(30, 65)}},
        {"three samples low inside a high half",
         samplesOf({{-50, 30}, {50, 10}, {-50, 3}, {50, 17}, {-50, 30}}),
         {halfCycle(31, 35), halfCycle(13, 48), halfCycle(17, 65)},
         {halfCycle(31, 35), halfCycle(30, 65)}},
        {"clean cycles are the same under both",
         samplesOf({{50, 30}, {-50, 30}, {50, 30}, {-50, 30}}),
         {halfCycle(30, 35), halfCycle(30, 65), halfCycle(30, 95)},
         {halfCycle(30, 35), halfCycle(30, 65), halfCycle(30, 95)}},
    };
    for (const Case& c : cases) {
        const auto count = static_cast<int32_t>(c.samples.size());
        RecordingDecoder any(0);
        EXPECT_TRUE(scanSamples<EdgeRule::AnyChange>(c.samples.data(), count, 0.0f, any));
        EXPECT_EQ(any.calls, c.anyChange) << c.name;
        RecordingDecoder fresh(0);
        EXPECT_TRUE(scanSamples<EdgeRule::NewClass>(c.samples.data(), count, 0.0f, fresh));
        EXPECT_EQ(fresh.calls, c.newClass) << c.name;
    }
}
