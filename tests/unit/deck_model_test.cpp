#include "deck_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kRate = 44100;

// A square wave as tapecast writes it: `halves` half-cycles of `length`
// samples at 44100, high first, in the levels 228 and 28.
Tape squareTape(int32_t halves, int32_t length) {
    std::vector<uint8_t> samples;
    for (int32_t half = 0; half < halves; ++half) {
        samples.insert(samples.end(), static_cast<size_t>(length), half % 2 == 0 ? 228 : 28);
    }
    return tapeFromSamples(samples, kRate);
}

const std::vector<float>& mono(const Capture& capture) {
    return capture.channels.at(0);
}

double rmsOver(const std::vector<float>& samples, int64_t begin, int64_t end) {
    double squares = 0;
    for (int64_t n = begin; n < end; ++n) {
        squares += double{samples[static_cast<size_t>(n)]} * samples[static_cast<size_t>(n)];
    }
    return std::sqrt(squares / static_cast<double>(end - begin));
}

// The capture with `faults` less the capture without them, sample by sample.
std::vector<float> difference(const Capture& with, const Capture& without, size_t channel = 0) {
    std::vector<float> out(with.channels.at(channel).size());
    for (size_t n = 0; n < out.size(); ++n) {
        out[n] = with.channels[channel][n] - without.channels[channel][n];
    }
    return out;
}

}  // namespace

// After the low-pass the zero crossings stay where they were and only the
// positive excursions shrink: by exactly 0.4 at -60 %.
TEST(DeckModel, AsymmetryScalesThePositiveExcursionsAfterTheLowPass) {
    const Tape tape = squareTape(200, 28);
    DeckFaults plain;
    plain.lowpassHz = 3000;
    DeckFaults asymmetric = plain;
    asymmetric.asymmetryPercent = -60;
    const std::vector<float> before = mono(playTape(tape, plain));
    const std::vector<float> after = mono(playTape(tape, asymmetric));
    ASSERT_EQ(after.size(), before.size());
    int32_t positive = 0;
    for (size_t n = 0; n < before.size(); ++n) {
        const double expected = before[n] > 0 ? 0.4 * before[n] : before[n];
        ASSERT_NEAR(after[n], expected, 1e-6) << "sample " << n;
        positive += before[n] > 0.1 ? 1 : 0;
    }
    EXPECT_GT(positive, 2000);
}

// The coupling comes after the asymmetry and recentres the wave: without it
// a square of +0.4 and -1 keeps its mean of -0.3 of the peak.
TEST(DeckModel, TheCouplingRecentresAnAsymmetricWave) {
    const Tape tape = squareTape(4000, 28);
    DeckFaults faults;
    faults.asymmetryPercent = -60;
    for (const double corner : {0.0, 20.0}) {
        faults.highpassHz = corner;
        const Capture capture = playTape(tape, faults);
        // The second half of the span, where the coupling has settled.
        const int64_t begin = (capture.spanBegin + capture.spanEnd) / 2;
        double sum = 0;
        for (int64_t n = begin; n < capture.spanEnd; ++n) {
            sum += mono(capture)[static_cast<size_t>(n)];
        }
        const double mean = sum / static_cast<double>(capture.spanEnd - begin) / kCapturePeak;
        EXPECT_NEAR(mean, corner > 0 ? 0.0 : -0.3, 0.01) << corner << " Hz";
    }
}

// Hiss and hum are measured against S0's RMS over the span, after the
// playback filters; a dead channel's hum against the live channel's signal.
TEST(DeckModel, AddedLevelsAreRelativeToTheSignalAfterThePlaybackFilters) {
    const Tape tape = squareTape(2000, 28);
    struct Case {
        const char* name;
        void (*set)(DeckFaults&);
        double db;
        double tolerance;
    };
    const Case cases[] = {
        {"white hiss at 12 dB SNR", [](DeckFaults& f) { f.hissSnrDb = 12; }, -12, 1e-4},
        {"pink hiss at 6 dB SNR",
         [](DeckFaults& f) {
             f.hissSnrDb = 6;
             f.hissColour = NoiseColour::Pink;
         },
         -6, 1e-4},
        // Over whole periods only would it be exact: the span is 65 of them.
        {"hum at -10 dB", [](DeckFaults& f) { f.humDb = -10; }, -10, 0.01},
        {"60 Hz hum at 3 dB",
         [](DeckFaults& f) {
             f.humDb = 3;
             f.humHz = 60;
         },
         3, 0.01},
    };
    for (const Case& c : cases) {
        DeckFaults clean;
        clean.lowpassHz = 3000;
        clean.highpassHz = 20;
        clean.phaseDegrees = 180;
        DeckFaults faulty = clean;
        c.set(faulty);
        const Capture without = playTape(tape, clean);
        const Capture with = playTape(tape, faulty);
        const double ratio = rmsOver(difference(with, without), with.spanBegin, with.spanEnd) /
                             rmsOver(mono(without), with.spanBegin, with.spanEnd);
        EXPECT_NEAR(ratio / std::pow(10.0, c.db / 20), 1.0, c.tolerance) << c.name;
    }

    DeckFaults dead;
    dead.channels = 2;
    dead.deadChannelDb = 0;
    const Capture stereo = playTape(tape, dead);
    EXPECT_NEAR(rmsOver(stereo.channels[0], stereo.spanBegin, stereo.spanEnd) /
                    rmsOver(stereo.channels[1], stereo.spanBegin, stereo.spanEnd),
                1.0, 0.01);
}

// The hiss passes the linear playback filters: behind a 1 kHz low-pass it
// changes little from one sample to the next, where white noise would change
// by sqrt(2) times its RMS; the asymmetry, not linear, leaves it centred.
TEST(DeckModel, HissIsShapedByThePlaybackFilters) {
    const Tape tape = squareTape(2000, 28);
    DeckFaults clean;
    clean.lowpassHz = 1000;
    clean.asymmetryPercent = -60;
    DeckFaults hissy = clean;
    hissy.hissSnrDb = 0;
    const Capture with = playTape(tape, hissy);
    const std::vector<float> hiss = difference(with, playTape(tape, clean));
    double steps = 0;
    for (size_t n = 1; n < hiss.size(); ++n) {
        steps += double{hiss[n] - hiss[n - 1]} * (hiss[n] - hiss[n - 1]);
    }
    const double rms = rmsOver(hiss, 0, static_cast<int64_t>(hiss.size()));
    const double stepRms = std::sqrt(steps / static_cast<double>(hiss.size() - 1));
    EXPECT_LT(stepRms / rms, 0.3);
    double sum = 0;
    for (const float x : hiss) {
        sum += x;
    }
    EXPECT_LT(std::abs(sum / static_cast<double>(hiss.size())) / rms, 0.1);
}

// A dropout lowers the level by its depth for its length of tape, which the
// speed shortens or lengthens on the capture.
TEST(DeckModel, DropoutDepthAndLengthOnTheTape) {
    const Tape tape = squareTape(2000, 28);
    struct Case {
        double speedPercent;
        int64_t samples;
    };
    // 5 ms of tape: 220.5 samples at nominal speed, 176.4 at +25 %.
    for (const Case c : {Case{0, 220}, Case{25, 176}}) {
        DeckFaults clean;
        clean.speedPercent = c.speedPercent;
        DeckFaults faulty = clean;
        faulty.dropoutMilliseconds = 5;
        faulty.dropoutDb = -20;
        faulty.dropoutAt = {Place::Kind::Seconds, 0.5};
        const std::vector<float> without = mono(playTape(tape, clean));
        const std::vector<float> with = mono(playTape(tape, faulty));
        int64_t first = -1;
        int64_t last = -1;
        for (size_t n = 0; n < with.size(); ++n) {
            const auto i = static_cast<int64_t>(n);
            if (std::abs(with[n] - without[n]) > 1e-6) {
                ASSERT_NEAR(with[n], 0.1 * without[n], 1e-6) << "sample " << n;
                first = first < 0 ? i : first;
                ASSERT_TRUE(last < 0 || last == i - 1) << "a second dip at " << n;
                last = i;
            }
        }
        EXPECT_NEAR(static_cast<double>(last - first + 1), c.samples, 1.0) << c.speedPercent;
        // Its first sample is the first whose middle lies on the dropout.
        const double startSeconds = 0.5 / (1 + c.speedPercent / 100);
        EXPECT_EQ(first, static_cast<int64_t>(std::ceil(startSeconds * kRate - 0.5)));
    }
}

// A glitch sits in the middle of the half-cycle that holds its time, across
// the slicing level at its depth times the peak, and changes nothing else.
TEST(DeckModel, GlitchesSitInTheMiddleOfTheirHalfCycle) {
    const Tape tape = squareTape(100, 28);
    const std::vector<float> clean = mono(playTape(tape, DeckFaults{}));
    struct Case {
        int32_t samples;
        double at;
    };
    // Inside a high half-cycle, and on the first sample of a low one.
    const double lowStart = kLeadingSilenceSeconds + 9 * 28.0 / kRate;
    for (const Case c : {Case{1, 0.1 + 4.3 * 28 / kRate}, Case{3, 0.1 + 4.3 * 28 / kRate},
                         Case{1, lowStart + 0.1 / kRate}, Case{3, lowStart + 0.1 / kRate}}) {
        DeckFaults faults;
        faults.glitchSamples = c.samples;
        faults.glitchDepth = 0.5;
        faults.glitchAt = {Place::Kind::Seconds, c.at};
        const std::vector<float> glitched = mono(playTape(tape, faults));
        const auto at = static_cast<int64_t>(c.at * kRate);
        const bool high = clean[static_cast<size_t>(at)] >= 0;
        int64_t begin = at;
        while (begin > 0 && (clean[static_cast<size_t>(begin - 1)] >= 0) == high) {
            --begin;
        }
        const int64_t middle = begin + 14;
        for (size_t n = 0; n < clean.size(); ++n) {
            const auto i = static_cast<int64_t>(n);
            const bool inGlitch = i >= middle - c.samples / 2 && i <= middle + (c.samples - 1) / 2;
            const double expected = inGlitch ? (high ? -0.5 : 0.5) * kCapturePeak : clean[n];
            ASSERT_NEAR(glitched[n], expected, 1e-6) << c.samples << " at " << c.at << ", " << n;
        }
    }
}

// Two tracks half a cycle apart cancel in a mono head; a stereo capture keeps
// them apart, the second channel late by the offset (of 4 samples there, which
// is not late by a whole number of half-cycles, so that late differs from
// early).
TEST(DeckModel, AzimuthOffsetBetweenTwoTracks) {
    // Half-cycles of 11 samples: 249.4 us.
    const Tape tape = squareTape(400, 11);
    DeckFaults faults;
    faults.azimuthMicroseconds = 1e6 * 11 / kRate;
    const Capture summed = playTape(tape, faults);
    const int64_t middle = (summed.spanBegin + summed.spanEnd) / 2;
    EXPECT_LT(rmsOver(mono(summed), middle - 500, middle + 500), 1e-6);

    faults.channels = 2;
    faults.azimuthMicroseconds = 1e6 * 4 / kRate;
    const Capture stereo = playTape(tape, faults);
    for (int64_t n = middle - 500; n < middle + 500; ++n) {
        ASSERT_NEAR(stereo.channels[1][static_cast<size_t>(n)],
                    stereo.channels[0][static_cast<size_t>(n - 4)], 1e-6);
    }
}

// The ROM's WRITE timing, cycle for cycle, and where the data start.
TEST(DeckModel, RomWriteTiming) {
    const uint8_t data[] = {0x80};
    const Tape tape = romWriteTape(data);
    std::vector<int64_t> halves;
    for (size_t i = 1; i + 2 < tape.boundaries.size(); ++i) {
        halves.push_back(
            std::llround((tape.boundaries[i + 1] - tape.boundaries[i]) * kAppleClockHz));
        ASSERT_EQ(tape.levels[i], i % 2 == 1 ? 1.0f : -1.0f);
    }
    // 10.5 s of 1304-cycle leader cycles, to the nearest whole cycle.
    std::vector<int64_t> expected(2 * 8235, 652);
    expected.insert(expected.end(), {195, 250, 500, 500});
    // 0x80, then its checksum 0x7F.
    expected.insert(expected.end(), 7 * 2 + 2, 250);
    expected.insert(expected.end(), 7 * 2, 500);
    EXPECT_EQ(halves, expected);
    // Then the output goes high once more and stays so.
    EXPECT_EQ(tape.levels[tape.levels.size() - 1], 1.0f);
    EXPECT_DOUBLE_EQ(tape.boundaries.back() - tape.signalEnd, kTrailingSilenceSeconds);
    EXPECT_DOUBLE_EQ(tape.leaderStart, kLeadingSilenceSeconds);
    EXPECT_NEAR((tape.syncStart - tape.leaderStart) * kAppleClockHz, 2 * 8235 * 652, 1e-3);
    EXPECT_NEAR((tape.dataStart - tape.syncStart) * kAppleClockHz, 195 + 250, 1e-3);
}

// The leader, sync and data of a tapecast block as its samples show them.
TEST(DeckModel, MarksOfATapecastBlock) {
    std::vector<uint8_t> samples;
    auto cycle = [&](int32_t high, int32_t low) {
        samples.insert(samples.end(), static_cast<size_t>(high), 228);
        samples.insert(samples.end(), static_cast<size_t>(low), 28);
    };
    for (int32_t i = 0; i < 20; ++i) {
        cycle(28, 29);
    }
    cycle(10, 10);
    cycle(22, 22);
    cycle(110, 110);
    const Tape tape = tapeFromSamples(samples, kRate);
    EXPECT_DOUBLE_EQ(tape.leaderStart, kLeadingSilenceSeconds);
    EXPECT_DOUBLE_EQ(tape.syncStart, kLeadingSilenceSeconds + 20 * 57.0 / kRate);
    EXPECT_DOUBLE_EQ(tape.dataStart, kLeadingSilenceSeconds + (20 * 57.0 + 20) / kRate);
    EXPECT_DOUBLE_EQ(tape.signalEnd,
                     kLeadingSilenceSeconds + static_cast<double>(samples.size()) / kRate);
    EXPECT_EQ(tape.levels.back(), 0.0f);
}

// The all-pass sections shift a 1 kHz square's fundamental by the phase
// asked for, whether it takes one section or several.
TEST(DeckModel, PhaseShiftAtOneKilohertz) {
    constexpr int32_t kSquareRate = 48000;
    std::vector<uint8_t> samples;
    for (int32_t half = 0; half < 2000; ++half) {
        samples.insert(samples.end(), 24, half % 2 == 0 ? 228 : 28);
    }
    const Tape tape = tapeFromSamples(samples, kSquareRate);
    // The fundamental's phase, in degrees, over 400 whole periods well
    // inside the signal.
    auto phaseOf = [&](double degrees) {
        DeckFaults faults;
        faults.rate = kSquareRate;
        faults.phaseDegrees = degrees;
        const Capture capture = playTape(tape, faults);
        double re = 0;
        double im = 0;
        const int64_t from = capture.spanBegin + 4800;
        for (int64_t n = from; n < from + 400 * 48; ++n) {
            const double angle = 2 * 3.141592653589793 * static_cast<double>(n) / 48;
            re += mono(capture)[static_cast<size_t>(n)] * std::cos(angle);
            im += mono(capture)[static_cast<size_t>(n)] * std::sin(angle);
        }
        return std::atan2(im, re) * 180 / 3.141592653589793;
    };
    const double reference = phaseOf(0);
    for (const double degrees : {45.0, 90.0, 135.0, 180.0, 300.0}) {
        const double shift = std::remainder(phaseOf(degrees) - reference, 360.0);
        EXPECT_NEAR(shift, std::remainder(degrees, 360.0), 0.01) << degrees;
    }
}
