/*
 * Checks convertSamples() and scanSamples(), standing in for the block decoder that the scan
 * reports to. The scan calls onHalfCycle() and onBlockEnd(); the versions here append each call to
 * calls and set endTimeout, the global that arms or disarms the block end. A scan test clears
 * calls, resets endTimeout, picks armedTimeout, runs the scan and compares the whole list. The
 * expected list is written by hand in one test and worked out by callsSampleBySample() in the
 * other.
 */
#include "decoder/front_end.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "decoder/block_decoder.h"

// The block decoder's side of the seam, recording every call. Like the real
// one it arms endTimeout on a half-cycle and disarms it at the block end.
int32_t endTimeout = 0;

namespace {

struct Call {
    char kind;  // 'H' half-cycle, 'E' block end
    int32_t period;
    int32_t position;
    bool operator==(const Call&) const = default;
};

std::vector<Call> calls;
// The value onHalfCycle() copies into endTimeout; 0 keeps the block end disarmed for the whole
// scan.
int32_t armedTimeout = 0;

// gtest prints the calls of a failed comparison through this. It is found by argument-dependent
// lookup, so it has to stay in the namespace of Call.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << call.kind << "(" << call.period << ", " << call.position << ")";
}

Call halfCycle(int32_t period, int32_t position) {
    return {'H', period, position};
}
Call blockEnd(int32_t position) {
    return {'E', 0, position};
}

// Runs of (signed sample value, count).
std::vector<int8_t> samplesOf(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int8_t> samples;
    for (const auto& [value, count] : runs) {
        samples.insert(samples.end(), static_cast<size_t>(count), static_cast<int8_t>(value));
    }
    return samples;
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
        const bool high = samples[i] >= dc;
        // Counts the samples after the first of a run, so 5 means six alike. previousHigh starts
        // false: a recording that opens low already scores 1 at sample 0 and has its edge at 4,
        // while one that opens high scores 0 there and has its edge at 5.
        runLength = high == previousHigh ? runLength + 1 : 0;
        previousHigh = high;
        // Testing for exactly 5 gives one edge per run, however long it lasts. The first edge only
        // sets previousEdge, as there is no earlier one to measure from.
        if (runLength == 5) {
            if (previousEdge >= 0) {
                made.push_back(halfCycle(i - previousEdge, i));
                armed = timeout;
            }
            previousEdge = i;
        }
        // Comes after the edge check, so an edge on the very sample where the timeout would run
        // out moves previousEdge and wins. With an edge at 25 and a timeout of 20, sample 45 is
        // still in time and 46 ends the block.
        if (armed > 0 && i - previousEdge > armed) {
            made.push_back(blockEnd(i));
            armed = 0;
        }
    }
    return made;
}

}  // namespace

void onHalfCycle(int32_t period, int32_t position) {
    calls.push_back(halfCycle(period, position));
    endTimeout = armedTimeout;
}

void onBlockEnd(int32_t position) {
    calls.push_back(blockEnd(position));
    endTimeout = 0;
}

TEST(FrontEnd, SignedSamplesAndTheirIntegerMean) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<int8_t> values;
        float dc;
    };
    const Case cases[] = {
        {{228, 28}, {100, -100}, 0.0f},
        {{0, 255, 128}, {-128, 127, 0}, 0.0f},
        {{124, 125}, {-4, -3}, -3.0f},  // a mean of -3.5
        {{131, 132}, {3, 4}, 3.0f},     // a mean of 3.5
        {{200, 200, 200}, {72, 72, 72}, 72.0f},
    };
    for (const Case& c : cases) {
        // Each byte keeps its bits here, 228 becoming -28; convertSamples() then has to turn it in
        // place into 228 - 128 = 100.
        std::vector<int8_t> samples(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(convertSamples(samples.data(), static_cast<int32_t>(samples.size())), c.dc);
        EXPECT_EQ(samples, c.values);
    }
}

// Beyond 2^24 samples a 32-bit sum could leave its range.
TEST(FrontEnd, MeanOfMoreThan16MebiSamples) {
    // Byte 0 converts to -128, so the sum is -(2^24 + 100) * 128 = -2147496448, past the lowest
    // 32-bit value of -2147483648.
    std::vector<int8_t> samples((1 << 24) + 100, 0);
    EXPECT_EQ(convertSamples(samples.data(), static_cast<int32_t>(samples.size())), -128.0f);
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
        calls.clear();
        // A case can end still armed: the one with an edge at 46 leaves endTimeout at 20, which
        // must not carry into the next.
        endTimeout = 0;
        armedTimeout = c.timeout;
        scanSamples(c.samples.data(), static_cast<int32_t>(c.samples.size()), c.dc);
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

// Random runs, many of them shorter than an edge needs, across the scan's
// 64-sample words and its last partial one, against the rule applied sample
// by sample.
TEST(FrontEnd, SameCallsAsTheSampleBySampleRule) {
    std::mt19937 random(20);
    for (int round = 0; round < 400; ++round) {
        const int32_t dc = std::uniform_int_distribution<int32_t>(-100, 100)(random);
        const int32_t timeout = std::array{0, 6, 13, 64, 100}[round % 5];
        const auto size = std::uniform_int_distribution<size_t>(1, 3000)(random);
        std::vector<int8_t> samples;
        bool high = random() % 2 == 0;
        while (samples.size() < size) {
            // Three runs in four, on average, are 1 to 8 samples long, around the 6 an edge needs;
            // the others, up to 150, can outlast even the timeout of 100.
            const int32_t run = random() % 4 == 0
                                    ? std::uniform_int_distribution<int32_t>(1, 150)(random)
                                    : std::uniform_int_distribution<int32_t>(1, 8)(random);
            for (int32_t k = 0; k < run && samples.size() < size; ++k) {
                samples.push_back(static_cast<int8_t>(
                    high ? std::uniform_int_distribution<int32_t>(dc, 127)(random)
                         : std::uniform_int_distribution<int32_t>(-128, dc - 1)(random)));
            }
            high = !high;
        }
        calls.clear();
        endTimeout = 0;
        armedTimeout = timeout;
        scanSamples(samples.data(), static_cast<int32_t>(samples.size()), static_cast<float>(dc));
        ASSERT_EQ(calls, callsSampleBySample(samples, dc, timeout)) << "round " << round;
    }
}
