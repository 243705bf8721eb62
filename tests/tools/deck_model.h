// A model of a cassette deck playing a tape back into a sound card: the
// tape's square wave passes through the faults of real decks and tapes, each
// with a severity defined here exactly as the model applies it, and comes out
// as the samples of a capture. Seeded, so that every run can be made again.
//
// The chain, in order, for each channel:
//  1. the tape, read at the deck's speed (speed error, wow, flutter); a mono
//     head that spans two tracks out of line (azimuth) reads their mean;
//  2. the playback filters: a low-pass (high-frequency loss), the asymmetry,
//     the coupling's high-pass stages, the all-pass sections (phase shift).
//     Their output, S0, is the signal: its RMS and peak over the span from
//     the leader's start to the signal's end are what the levels below are
//     measured against, and its peak is the capture's level;
//  3. the tape's level faults (fade, dropout) scale S0;
//  4. hiss, through the same linear playback filters, and hum are added;
//  5. the sound card: clipping, a DC step, glitches.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The level that S0's peak has in the capture, as a fraction of full scale:
// room above it for hum, hiss and DC steps as loud as the signal.
constexpr double kCapturePeak = 0.3;

// A tape as its writer recorded it: levels[i] (1 is the writer's peak) from
// boundaries[i] to boundaries[i + 1], in seconds of tape at nominal speed,
// from silence at 0 to the tape's end at the last boundary.
struct Tape {
    std::vector<double> boundaries;
    std::vector<float> levels;
    // The leader's first half-cycle, the sync's first half, the first bit
    // cell, and the end of the writer's last half-cycle.
    double leaderStart = 0;
    double syncStart = 0;
    double dataStart = 0;
    double signalEnd = 0;
};

// Silence a capture has before the tape's signal and after its end.
constexpr double kLeadingSilenceSeconds = 0.1;
constexpr double kTrailingSilenceSeconds = 0.25;

// The tape of 8-bit unsigned samples at `rate` as tapecast writes them, a
// sample's level being (value - 128) / 100; after its last sample the
// sound output falls silent.
Tape tapeFromSamples(std::span<const uint8_t> samples, int32_t rate);

// The Apple II ROM's WRITE routine recording `data`: leader half-cycles of
// 652 clock cycles for 10.5 s, a sync of 195 and 250 cycles, bit cells of
// two halves of 500 cycles (1) or 250 cycles (0), most significant bit
// first, the checksum byte (0xFF exclusive-or every byte), and then the
// output high once more, held until the capture ends.
Tape romWriteTape(std::span<const uint8_t> data);

// The clock of the ROM's timing, in cycles a second.
constexpr double kAppleClockHz = 1022700.0;

enum class NoiseColour { White, Pink };

// Where a fault lies on the tape: at a time in seconds of tape, or at a
// seeded place in the leader (from 30 % to 90 % of its length, after the
// decoder has locked and before the sync) or in the data (from 10 % to 90 %
// of the span from the first bit cell to the signal's end).
struct Place {
    enum class Kind { Seconds, Leader, Data };
    Kind kind = Kind::Seconds;
    double seconds = 0;
};

struct DeckFaults {
    uint64_t seed = 1;
    int32_t rate = 44100;
    int32_t channels = 1;

    // The tape runs (1 + speedPercent / 100) times as fast as it was
    // written, its speed modulated by sinusoids whose peak deviations are
    // wowPercent and flutterPercent of nominal speed, at seeded phases.
    double speedPercent = 0;
    double wowPercent = 0;
    double wowHz = 1;
    double flutterPercent = 0;
    double flutterHz = 10;

    // The second track is read this much later than the first: a mono
    // capture gets their mean (a comb with its first null at
    // 1 / (2 x offset)), a stereo one a track on each channel.
    double azimuthMicroseconds = 0;

    // A Butterworth low-pass of this cutoff and order; 0 Hz: none.
    double lowpassHz = 0;
    int32_t lowpassOrder = 2;
    // The low-pass's positive excursions change by this many percent:
    // -60 scales them by 0.4. Applied before the coupling, which then
    // recentres the wave.
    double asymmetryPercent = 0;
    // The coupling: this many first-order high-pass stages at this corner
    // (two stages: a step decays through zero and back); 0 Hz: none.
    double highpassHz = 0;
    int32_t highpassStages = 2;
    // The phase shift at 1 kHz, 0 to 1440 degrees, of first-order all-pass
    // sections: as few as shift it by at most 90 degrees each, all with one
    // corner (1 kHz when each shifts it by 90).
    double phaseDegrees = 0;

    // The tape's level falls linearly in dB from 0 at the leader's start to
    // -fadeDb at the signal's end.
    double fadeDb = 0;
    // For dropoutMilliseconds of tape from dropoutAt, the level is
    // dropoutDb (negative) lower.
    double dropoutMilliseconds = 0;
    double dropoutDb = 0;
    Place dropoutAt;

    // Gaussian hiss, white or pink, through the linear playback filters,
    // scaled so that its RMS is hissSnrDb below S0's over the span.
    std::optional<double> hissSnrDb;
    NoiseColour hissColour = NoiseColour::White;
    // Mains hum at humHz with its 2nd to 5th harmonics (the k-th of
    // amplitude 1/k, seeded phases), its RMS humDb above S0's.
    std::optional<double> humDb;
    double humHz = 50;
    // Stereo, channel 1 carrying only hum (as above) deadChannelDb above the
    // signal's RMS on channel 2.
    std::optional<double> deadChannelDb;

    // The sound card clips at clipFraction of the largest magnitude it is
    // given (hum and hiss included); 0: no clipping.
    double clipFraction = 0;
    // From dcStepAt on, dcStep x S0's peak is added.
    double dcStep = 0;
    Place dcStepAt;
    // glitchSamples consecutive samples in the middle of the half-cycle of
    // S (the signal after its level faults) that holds glitchAt are set
    // across the slicing level 0, to glitchDepth x S0's peak of the other
    // polarity; 0 samples: none.
    int32_t glitchSamples = 0;
    double glitchDepth = 1;
    Place glitchAt;
};

struct Capture {
    int32_t rate = 0;
    // Per channel, in full-scale units: 1 is the largest 16-bit sample.
    std::vector<std::vector<float>> channels;
    // The output samples of the span from the leader's start to the
    // signal's end, [spanBegin, spanEnd).
    int64_t spanBegin = 0;
    int64_t spanEnd = 0;
};

// Why a set of faults cannot be played; nullptr when it can.
const char* faultsProblem(const DeckFaults& faults);

// The tape played through the deck with `faults` (faultsProblem empty).
Capture playTape(const Tape& tape, const DeckFaults& faults);
