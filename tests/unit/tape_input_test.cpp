#include "tests/model/tape_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/model/wav_pcm.h"
#include "tests/unit/temporary_files.h"

using namespace model;

namespace {

struct Edge {
    double seconds;
    bool rising;
};

// The comparator's changes between two real times, found by reading it every
// `step` seconds: each is timed to within one step.
std::vector<Edge> edgesOf(TapeInput& tape, double from, double to, double step = 0.05e-6) {
    std::vector<Edge> edges;
    bool high = tape.at(from).high;
    for (double t = from; t < to; t += step) {
        const bool now = tape.at(t).high;
        if (now != high) {
            edges.push_back({t, now});
            high = now;
        }
    }
    return edges;
}

// `halves` half-cycles of `halfSamples` samples each, high first.
std::vector<float> squareWave(int halfSamples, int halves, float amplitude) {
    std::vector<float> samples;
    for (int half = 0; half < halves; ++half) {
        samples.insert(samples.end(), halfSamples, half % 2 == 0 ? amplitude : -amplitude);
    }
    return samples;
}

PcmSignal throughWav(const std::vector<float>& interleaved, const WavFormat& format) {
    WavRead read = parseWav(wavBytes(interleaved, format));
    EXPECT_EQ(read.error, "");
    return read.signal;
}

// Where the samples change sign: a band-limited square wave crosses zero
// half-way between the two samples.
std::vector<Edge> sampleSignChanges(const PcmSignal& signal, double from, double until) {
    std::vector<Edge> edges;
    for (size_t i = 1; i < signal.samples.size(); ++i) {
        const double t = (static_cast<double>(i) - 0.5) / signal.sampleRate;
        if (t >= until) {
            break;
        }
        if (t >= from && (signal.samples[i] > 0) != (signal.samples[i - 1] > 0)) {
            edges.push_back({t, signal.samples[i] > 0});
        }
    }
    return edges;
}

// The largest timing error of `got` against `expected`, edge for edge.
double largestError(const std::vector<Edge>& got, const std::vector<Edge>& expected) {
    EXPECT_EQ(got.size(), expected.size());
    double largest = 0;
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        EXPECT_EQ(got[i].rising, expected[i].rising) << "edge " << i;
        largest = std::max(largest, std::abs(got[i].seconds - expected[i].seconds));
    }
    return largest;
}

TapeOptions uncoupled() {
    TapeOptions options;
    options.couplingHz = 0;
    return options;
}

}  // namespace

// The crossings of a square wave fall half-way between the samples where it
// changes, at every rate and sample size, from the first channel. (Within
// the filter's reach of the signal's ends, 24 samples, the silence around
// it shifts them by up to 0.13 us.)
TEST(TapeInput, SquareWaveCrossingsAtAnyRateAndSampleSize) {
    const WavFormat formats[] = {{44100, 8, 1}, {44100, 16, 2}, {48000, 16, 1}, {22050, 8, 2}};
    for (const WavFormat& format : formats) {
        SCOPED_TRACE(std::to_string(format.sampleRate) + " Hz, " +
                     std::to_string(format.bitsPerSample) + " bits, " +
                     std::to_string(format.channels) + " channels");
        const std::vector<float> wave = squareWave(11, 40, 0.75f);
        // A second channel of the opposite sign, which must not be heard.
        std::vector<float> interleaved;
        for (const float sample : wave) {
            interleaved.push_back(sample);
            if (format.channels == 2) {
                interleaved.push_back(-sample);
            }
        }
        const PcmSignal signal = throughWav(interleaved, format);
        ASSERT_EQ(signal.samples.size(), wave.size());
        const double from = 24 / signal.sampleRate;
        const double end = (40 * 11 - 24) / signal.sampleRate;
        TapeInput tape(signal, uncoupled());
        const PcmSignal first{wave, signal.sampleRate};
        EXPECT_LT(largestError(edgesOf(tape, from, end), sampleSignChanges(first, from, end)),
                  0.06e-6);
    }
}

// A recording as tapecast writes it, and as sox converts it to 16-bit stereo
// and resamples it: the crossings are those of tapecast's samples, to within
// the shift that the reconstruction's ringing gives short half-cycles of 11
// samples beside long ones of 22 (0.33 us at most, measured).
TEST(TapeInput, TapecastRecordingsThroughSox) {
    const std::string input = temporaryPath("bytes.bin");
    const std::string wav = temporaryPath("tapecast.wav");
    const std::string converted = temporaryPath("converted.wav");
    const TemporaryFiles files{{input, wav, converted}};
    const uint8_t bytes[] = {0x00, 0xFF, 0x55, 0xA5};
    ASSERT_TRUE(writeFile(input, bytes));
    ASSERT_EQ(runCommand(std::string(TAPECAST) + " -p 20 -i '" + input + "' -o '" + wav +
                         "' > /dev/null"),
              0);
    const WavRead original = readWav(wav);
    ASSERT_EQ(original.error, "");
    // The end cycle's last half, then silence: the step rings.
    const double end = (static_cast<double>(original.signal.samples.size()) - 60) / 44100;
    const std::vector<Edge> expected = sampleSignChanges(original.signal, 0, end);
    ASSERT_GT(expected.size(), 100u);

    struct Case {
        const char* name;
        const char* soxArguments;  // empty: tapecast's own file
        double tolerance;
    };
    const Case cases[] = {
        {"tapecast's 8-bit mono", "", 0.5e-6},
        {"sox to 16-bit stereo", "-b 16 -c 2", 0.5e-6},
        {"sox to 48000", "-b 16 -r 48000", 0.5e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = wav;
        if (*c.soxArguments != '\0') {
            if (std::string(SOX).empty()) {
                GTEST_SKIP() << "no sox";
            }
            path = converted;
            ASSERT_EQ(runCommand(std::string(SOX) + " -D -V1 '" + wav + "' " + c.soxArguments +
                                 " '" + path + "'"),
                      0);
        }
        const WavRead read = readWav(path);
        ASSERT_EQ(read.error, "");
        TapeInput tape(read.signal, uncoupled());
        const double error = largestError(edgesOf(tape, 0, end), expected);
        EXPECT_LT(error, c.tolerance);
        std::cout << c.name << ": largest crossing error " << error * 1e6 << " us\n";
    }
}

// Between the samples the input follows the band-limited signal, as a sound
// card's output does: a 15 kHz tone at 44100, 2.9 samples a cycle, is a sine
// at every instant, not the samples joined by straight lines, whose peaks
// would fall short by up to 1 - cos(pi / 2.9) = 44 %.
TEST(TapeInput, BetweenSamplesTheBandLimitedSignal) {
    const double frequency = 15000;
    const double rate = 44100;
    std::vector<float> samples;
    for (int i = 0; i < 4410; ++i) {
        samples.push_back(
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * i / rate)));
    }
    TapeInput tape(throughWav(samples, {44100, 16, 1}), uncoupled());
    double largest = 0;
    for (double t = 0.02; t < 0.08; t += 0.37e-6) {
        const double expected = 0.5 * std::sin(2 * std::numbers::pi * frequency * t);
        largest = std::max(largest, std::abs(tape.at(t).value - expected));
    }
    EXPECT_LT(largest, 0.01);
}

// The coupling's response to a step of 0.5 is 0.5 exp(-2 pi f t).
TEST(TapeInput, CouplingStepResponse) {
    const double rate = 44100;
    const int stepAt = 441;
    std::vector<float> samples(stepAt, 0.0f);
    samples.insert(samples.end(), 44100 / 2, 0.5f);
    const PcmSignal signal = throughWav(samples, {44100, 16, 1});
    const double stepSeconds = (stepAt - 0.5) / rate;
    for (const double corner : {20.0, 100.0, 200.0}) {
        TapeOptions options;
        options.couplingHz = corner;
        TapeInput tape(signal, options);
        for (const double after : {1e-3, 2e-3, 5e-3, 20e-3}) {
            const double expected = 0.5 * std::exp(-2 * std::numbers::pi * corner * after);
            EXPECT_NEAR(tape.at(stepSeconds + after).value, expected, 2e-4 + 0.002 * expected)
                << corner << " Hz, " << after * 1e3 << " ms after the step";
        }
    }
}

// With hysteresis h the comparator changes where a sine of peak P reaches
// +-h/2, asin(h / 2P) / (2 pi f) after its zero crossings; h stays fixed in
// full scale when the level changes, as a comparator's thresholds stay fixed
// in volts.
TEST(TapeInput, HysteresisDelaysTheCrossings) {
    const double frequency = 1000;
    const double rate = 48000;
    const double amplitude = 0.5;
    std::vector<float> samples;
    for (int i = 0; i < 480; ++i) {
        samples.push_back(
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate)));
    }
    const PcmSignal signal = throughWav(samples, {48000, 16, 1});
    struct Case {
        double level;
        double hysteresis;
    };
    // The last row: 3 % of the full level's peak, at a level of 10 %.
    const Case cases[] = {{1, 0}, {1, 0.1}, {0.2, 0.1}, {0.1, 0.03 * amplitude}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", hysteresis " +
                     std::to_string(c.hysteresis));
        TapeOptions options = uncoupled();
        options.level = c.level;
        options.hysteresis = c.hysteresis;
        TapeInput tape(signal, options);
        const double delay = std::asin(c.hysteresis / 2 / (c.level * amplitude)) /
                             (2 * std::numbers::pi * frequency);
        std::vector<Edge> expected;
        for (int k = 2; k < 19; ++k) {
            expected.push_back({k / (2 * frequency) + delay, k % 2 == 0});
        }
        EXPECT_LT(largestError(edgesOf(tape, 0.8e-3, 9.4e-3), expected), 0.2e-6);
    }
}

// Real time is the recording's time divided by the speed, after the start;
// an inverted input swaps the edges' directions.
TEST(TapeInput, PolaritySpeedAndStart) {
    const PcmSignal signal = throughWav(squareWave(22, 60, 0.75f), {44100, 8, 1});
    const double end = (60 * 22 - 24) / 44100.0;
    const std::vector<Edge> recorded = sampleSignChanges(signal, 24 / 44100.0, end);
    struct Case {
        bool inverted;
        double speed;
        double startSeconds;
    };
    const Case cases[] = {{false, 1, 0}, {true, 1, 0}, {false, 1.03, 0.25}, {true, 0.97, -0.01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inverted ? "inverted" : "upright") + ", speed " +
                     std::to_string(c.speed) + ", start " + std::to_string(c.startSeconds));
        TapeOptions options = uncoupled();
        options.inverted = c.inverted;
        options.speed = c.speed;
        options.startSeconds = c.startSeconds;
        TapeInput tape(signal, options);
        std::vector<Edge> expected;
        for (const Edge& edge : recorded) {
            if (tape.realSeconds(edge.seconds) > 0) {
                expected.push_back({tape.realSeconds(edge.seconds), edge.rising != c.inverted});
            }
        }
        // From the first crossing after time 0 on: the input before it has
        // settled whatever the start.
        const double from = std::max(0.0, expected.front().seconds - 100e-6);
        EXPECT_LT(largestError(edgesOf(tape, from, tape.realSeconds(end)), expected), 0.1e-6);
        EXPECT_NEAR(tape.recordingSeconds(tape.realSeconds(0.5)), 0.5, 1e-12);
    }
}
