/*
 * Turns a recorded waveform into the samples that a faulty cassette deck would deliver. A Tape
 * comes from tapeFromSamples or romWriteTape, both of which end in markSignal to find the leader,
 * sync and data. faultsProblem has to accept the faults before playTape runs, because later steps
 * rely on the ranges it checks. playTape integrates the tape along a SpeedCurve, filters the
 * result and measures its level before anything else touches it, so that hiss, hum, DC step and
 * glitch can be sized against the filtered signal. Random choices derive from the seed through
 * separate streams, which makes a run repeatable.
 */
#include "deck_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Each seeded fault draws from a stream of its own, so that adding one fault
// to a run leaves the others where they were.
enum class Stream : uint64_t { Speed, Hum, Dropout, DcStep, Glitch, Hiss };

// splitmix64: small, fast and good enough for noise; wraps modulo 2^64 by
// design, in unsigned arithmetic.
class Random {
  public:
    // The key stream * 8 + channel + 1 differs for each pair while the channel stays below 8: Hum
    // has 9 on channel 0, Hiss has 41 on channel 0 and 42 on channel 1. A new Stream goes at the
    // end of the enum, or the later ones change their numbers and so their noise.
    Random(uint64_t seed, Stream stream, uint64_t channel = 0)
        : state_(seed * 0x9E3779B97F4A7C15u ^
                 (static_cast<uint64_t>(stream) * 8 + channel + 1) * 0xD1B54A32D192ED03u) {}

    uint64_t next() {
        uint64_t z = state_ += 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    // In [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Box-Muller, one of each pair kept for the next call.
    double gaussian() {
        if (hasSpare_) {
            hasSpare_ = false;
            return spare_;
        }
        // 1 - uniform() lies in (0, 1], so the logarithm stays finite; uniform() itself can return
        // 0.
        const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
        const double angle = 2.0 * kPi * uniform();
        spare_ = radius * std::sin(angle);
        hasSpare_ = true;
        return radius * std::cos(angle);
    }

  private:
    uint64_t state_;
    double spare_ = 0;
    bool hasSpare_ = false;
};

// The tape time read at capture time t: the integral of the speed
// (1 + e) + sum of d sin(w t + phase), in closed form.
class SpeedCurve {
  public:
    explicit SpeedCurve(const DeckFaults& faults) : speed_(1.0 + faults.speedPercent / 100.0) {
        Random random(faults.seed, Stream::Speed);
        // Wow is added before flutter, and both draw from the one stream, so swapping the two
        // calls would change the phases that a seed gives.
        add(faults.wowPercent, faults.wowHz, random);
        add(faults.flutterPercent, faults.flutterHz, random);
    }

    double tapeTime(double t) const {
        // Each sine integrates to d / w (cos(phase) - cos(w t + phase)), which is 0 at t = 0, so
        // tape time and capture time start together. No step size is involved, so error does not
        // build up over a long capture.
        double tau = speed_ * t;
        for (int32_t i = 0; i < count_; ++i) {
            const Modulation& m = modulations_[i];
            tau += m.depth / m.omega * (std::cos(m.phase) - std::cos(m.omega * t + m.phase));
        }
        return tau;
    }

    // The capture time at which tape time `tau` is read: tapeTime rises at
    // least at slowest() and at most at fastest(), which brackets it.
    double captureTime(double tau) const {
        // Needs slowest() above 0, which faultsProblem ensures by asking for more than 0.1.
        // Without wow and flutter both bounds are tau / speed_, and the loop is skipped.
        double low = tau / fastest();
        double high = tau / slowest();
        // Bisection to a picosecond, far finer than one sample; the limit of 80 ends the loop even
        // if rounding kept the gap open.
        for (int32_t i = 0; i < 80 && high - low > 1e-12; ++i) {
            const double middle = 0.5 * (low + high);
            (tapeTime(middle) < tau ? low : high) = middle;
        }
        return 0.5 * (low + high);
    }

    // The bounds are met when wow and flutter peak together: speed 0.98 with depths 0.01 and 0.005
    // gives 0.965 and 0.995.
    double slowest() const { return speed_ - totalDepth(); }
    double fastest() const { return speed_ + totalDepth(); }

  private:
    struct Modulation {
        double depth;
        double omega;
        double phase;
    };

    void add(double percent, double hz, Random& random) {
        // The phase is drawn even when the percentage is 0, so turning wow on or off leaves the
        // flutter's phase as it was.
        const double phase = 2.0 * kPi * random.uniform();
        if (percent != 0) {
            modulations_[count_++] = {percent / 100.0, 2.0 * kPi * hz, phase};
        }
    }

    double totalDepth() const {
        double depth = 0;
        for (int32_t i = 0; i < count_; ++i) {
            // A negative percentage only flips the sine, so its magnitude is what bounds the
            // speed.
            depth += std::abs(modulations_[i].depth);
        }
        return depth;
    }

    double speed_;
    Modulation modulations_[2] = {};
    int32_t count_ = 0;
};

// The integral of the tape's level from 0 to tau, read at rising tau.
class TapeIntegral {
  public:
    // sums_[i] is the integral up to boundaries[i], so at() needs one multiplication instead of a
    // walk from the start. Levels 0 and 1 over boundaries 0, 0.1, 0.2 give sums 0, 0, 0.1. The
    // tape is held by reference and must outlive this object.
    explicit TapeIntegral(const Tape& tape) : tape_(tape), sums_(tape.boundaries.size(), 0.0) {
        for (size_t i = 0; i + 1 < tape.boundaries.size(); ++i) {
            sums_[i + 1] =
                sums_[i] + tape.levels[i] * (tape.boundaries[i + 1] - tape.boundaries[i]);
        }
    }

    double at(double tau) {
        const std::vector<double>& b = tape_.boundaries;
        // Before the first boundary and after the last the level counts as 0, so the integral
        // stays flat there. An azimuth offset makes the first tape times negative, and they end
        // here.
        if (b.empty() || tau <= b.front()) {
            return 0.0;
        }
        if (tau >= b.back()) {
            return sums_.back();
        }
        // segment_ moves forward only, which makes a whole track linear in time but requires that
        // tau does not fall between calls. Each track therefore needs a TapeIntegral of its own.
        // As tau is below the last boundary here, segment_ stops at a valid level.
        while (segment_ + 1 < b.size() && b[segment_ + 1] <= tau) {
            ++segment_;
        }
        return sums_[segment_] + tape_.levels[segment_] * (tau - b[segment_]);
    }

  private:
    const Tape& tape_;
    std::vector<double> sums_;
    size_t segment_ = 0;
};

// Sample n of a track read `offset` seconds of tape late: the tape's mean
// level over the tape that passes the head from n / rate to (n + 1) / rate.
void addTrack(const Tape& tape, const SpeedCurve& curve, int32_t rate, double offset, double weight,
              std::vector<double>& out) {
    // Averaging over the sample's width, rather than picking the level at one instant, keeps the
    // position of an edge within a sample: a quarter at 1 and the rest at -1 gives -0.5.
    TapeIntegral integral(tape);
    double tau0 = curve.tapeTime(0.0) - offset;
    double sum0 = integral.at(tau0);
    for (size_t n = 0; n < out.size(); ++n) {
        const double tau1 = curve.tapeTime(static_cast<double>(n + 1) / rate) - offset;
        const double sum1 = integral.at(tau1);
        // Adds to `out`, so two tracks can be mixed by two calls with weight 0.5. The divisor is
        // above 0 because faultsProblem keeps the slowest speed positive.
        out[n] += weight * (sum1 - sum0) / (tau1 - tau0);
        tau0 = tau1;
        sum0 = sum1;
    }
}

// A second-order section in transposed direct form II; a first-order one
// has b2 = a2 = 0.
struct Biquad {
    // The coefficients are scaled so that the leading denominator term is 1; a1 and a2 are that
    // denominator's other terms and are subtracted. z1 and z2 carry the past, so a section in use
    // belongs to one signal.
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;

    double step(double x) {
        const double y = b0 * x + z1;
        // z1 must be updated before z2, as it takes z2's value from the previous sample.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The bilinear transform's prewarped corner.
double warpedCorner(double hz, int32_t rate) {
    // Finite and positive for 0 < hz < rate / 2, which is why faultsProblem refuses corners at or
    // above half the rate. At a quarter of the rate it is tan(pi / 4) = 1.
    return std::tan(kPi * hz / rate);
}

std::vector<Biquad> butterworthLowpass(double hz, int32_t order, int32_t rate) {
    std::vector<Biquad> sections;
    const double k = warpedCorner(hz, rate);
    // Order 3 gives one pair with sin(pi / 6) = 0.5, so Q = 1, followed by the first-order section
    // below. Order 1 skips this loop. Every section passes 0 Hz with gain 1, so the cascade keeps
    // slow levels as they are.
    for (int32_t pair = 0; pair < order / 2; ++pair) {
        // The pole pair's Q: 1 / (2 sin((2 pair + 1) pi / (2 order))).
        const double q = 1.0 / (2.0 * std::sin((2 * pair + 1) * kPi / (2.0 * order)));
        const double norm = 1.0 / (1.0 + k / q + k * k);
        const double b0 = k * k * norm;
        sections.push_back({b0, 2 * b0, b0, 2 * (k * k - 1) * norm, (1 - k / q + k * k) * norm});
    }
    if (order % 2 == 1) {
        const double norm = 1.0 / (1.0 + k);
        sections.push_back({k * norm, k * norm, 0, (k - 1) * norm, 0});
    }
    return sections;
}

std::vector<Biquad> couplingStages(double hz, int32_t stages, int32_t rate) {
    const double k = warpedCorner(hz, rate);
    const double norm = 1.0 / (1.0 + k);
    // The numerator norm (1 - z^-1) is 0 at 0 Hz, so a held level decays away, while the gain at
    // half the rate is 1.
    return std::vector<Biquad>(static_cast<size_t>(stages), {norm, -norm, 0, (k - 1) * norm, 0});
}

// Enough first-order all-pass sections, (c + z^-1) / (1 + c z^-1), for each
// to shift 1 kHz by at most 90 degrees, with one corner, where together they
// shift it by `degrees`. Such a section shifts f by 2 atan(tan(pi f / rate)
// / k), k the tangent of its warped corner, which sets k for 1 kHz exactly.
std::vector<Biquad> allpassSections(double degrees, int32_t rate) {
    if (degrees <= 0) {
        return {};
    }
    // 120 degrees needs 2 sections of 60 each, so k is the 1 kHz tangent over tan(30 degrees),
    // about 1.73 times it. 270 degrees gives 3 sections of 90, and with tan(45 degrees) = 1 the
    // corner is 1 kHz itself.
    const auto sections = static_cast<int32_t>(std::ceil(degrees / 90.0));
    const double k = std::tan(kPi * 1000.0 / rate) / std::tan(degrees / sections * kPi / 360.0);
    const double c = (k - 1) / (k + 1);
    return std::vector<Biquad>(static_cast<size_t>(sections), {c, 1, 0, c, 0});
}

struct PlaybackFilters {
    std::vector<Biquad> lowpass;
    double positiveScale = 1;
    std::vector<Biquad> coupling;
    std::vector<Biquad> allpass;
};

// Builds sections whose state is zero. A cutoff of 0 Hz leaves its vector empty, and run() then
// passes the sample through unchanged.
PlaybackFilters playbackFilters(const DeckFaults& faults) {
    PlaybackFilters filters;
    if (faults.lowpassHz > 0) {
        filters.lowpass = butterworthLowpass(faults.lowpassHz, faults.lowpassOrder, faults.rate);
    }
    filters.positiveScale = 1.0 + faults.asymmetryPercent / 100.0;
    if (faults.highpassHz > 0) {
        filters.coupling = couplingStages(faults.highpassHz, faults.highpassStages, faults.rate);
    }
    filters.allpass = allpassSections(faults.phaseDegrees, faults.rate);
    return filters;
}

void run(std::vector<Biquad>& sections, double& x) {
    for (Biquad& section : sections) {
        x = section.step(x);
    }
}

// The whole chain of the signal, asymmetry included; `linearOnly` leaves it
// out, for the hiss.
void filter(std::vector<double>& samples, PlaybackFilters filters, bool linearOnly) {
    // `filters` is a copy, so its state starts at zero for this signal and ends with it. The
    // scaling sits between the low-pass and the coupling, since the coupling has to remove the
    // offset that uneven halves create.
    for (double& x : samples) {
        run(filters.lowpass, x);
        if (!linearOnly && x > 0) {
            x *= filters.positiveScale;
        }
        run(filters.coupling, x);
        run(filters.allpass, x);
    }
}

struct Level {
    double rms = 0;
    double peak = 0;
};

// Covers [begin, end), which must lie inside `samples`. An empty span gives 0 for both values, and
// the callers test for that before dividing.
Level levelOver(const std::vector<double>& samples, int64_t begin, int64_t end) {
    Level level;
    double squares = 0;
    for (int64_t n = begin; n < end; ++n) {
        const double x = samples[static_cast<size_t>(n)];
        squares += x * x;
        level.peak = std::max(level.peak, std::abs(x));
    }
    level.rms = end > begin ? std::sqrt(squares / static_cast<double>(end - begin)) : 0.0;
    return level;
}

double fromDb(double db) {
    // The ratio is one of amplitudes, not of power: -20 dB is 0.1 and -6 dB about 0.501.
    return std::pow(10.0, db / 20.0);
}

// Hum at the capture's sample times, `rms` its RMS: harmonics 1 to 5 of
// amplitude 1/k, whose mean squares add to sum (1/k^2) / 2.
void addHum(std::vector<double>& samples, double hz, double rms, const DeckFaults& faults) {
    constexpr int32_t kHarmonics = 5;
    // The stream takes no channel number, so hum has the same phases on both channels, as does the
    // hum on a dead channel.
    Random random(faults.seed, Stream::Hum);
    double phases[kHarmonics];
    double meanSquare = 0;
    for (int32_t k = 1; k <= kHarmonics; ++k) {
        phases[k - 1] = 2.0 * kPi * random.uniform();
        meanSquare += 0.5 / (k * k);
    }
    // The five harmonics' mean square is 0.5 (1 + 1/4 + 1/9 + 1/16 + 1/25), about 0.732, so the
    // sum's RMS is about 0.855 and `scale` is rms / 0.855.
    const double scale = rms / std::sqrt(meanSquare);
    const double omega = 2.0 * kPi * hz / faults.rate;
    for (size_t n = 0; n < samples.size(); ++n) {
        double hum = 0;
        for (int32_t k = 1; k <= kHarmonics; ++k) {
            hum += std::sin(k * omega * static_cast<double>(n) + phases[k - 1]) / k;
        }
        samples[n] += scale * hum;
    }
}

// Paul Kellet's filter: white noise to within 0.05 dB of -3 dB an octave
// above 9 Hz (at 44100).
class PinkFilter {
  public:
    double step(double white) {
        b_[0] = 0.99886 * b_[0] + white * 0.0555179;
        b_[1] = 0.99332 * b_[1] + white * 0.0750759;
        b_[2] = 0.96900 * b_[2] + white * 0.1538520;
        b_[3] = 0.86650 * b_[3] + white * 0.3104856;
        b_[4] = 0.55000 * b_[4] + white * 0.5329522;
        b_[5] = -0.7616 * b_[5] - white * 0.0168980;
        const double pink = b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + white * 0.5362;
        // Stored after the sum, so that b_[6] contributes the previous white sample and not the
        // present one.
        b_[6] = white * 0.115926;
        return pink;
    }

  private:
    double b_[7] = {};
};

// Hiss through the linear playback filters, at the faults' SNR below the
// signal's RMS over the span.
void addHiss(std::vector<double>& samples, double signalRms, const Capture& capture,
             const DeckFaults& faults, uint64_t channel) {
    // The channel number gives the two channels of a stereo capture independent hiss.
    Random random(faults.seed, Stream::Hiss, channel);
    std::vector<double> hiss(samples.size());
    PinkFilter pink;
    for (double& x : hiss) {
        const double white = random.gaussian();
        x = faults.hissColour == NoiseColour::Pink ? pink.step(white) : white;
    }
    filter(hiss, playbackFilters(faults), true);
    // The RMS is measured after filtering and over the signal's span, so the SNR holds for the
    // noise that reaches the output whatever the filters remove. An SNR of 20 dB scales it to a
    // tenth of signalRms.
    const double hissRms = levelOver(hiss, capture.spanBegin, capture.spanEnd).rms;
    const double scale = hissRms > 0 ? signalRms * fromDb(-*faults.hissSnrDb) / hissRms : 0.0;
    for (size_t n = 0; n < samples.size(); ++n) {
        samples[n] += scale * hiss[n];
    }
}

int64_t sampleAt(double seconds, int32_t rate, int64_t count) {
    // Can return `count`, one past the last sample, so a caller that indexes with it has to limit
    // it first, as placeGlitch does.
    return std::clamp<int64_t>(static_cast<int64_t>(std::floor(seconds * rate)), 0, count);
}

// The samples of a glitch, and the value they take: across 0 from the
// polarity of the half-cycle of `signal` that holds sample `at`.
struct Glitch {
    int64_t first = 0;
    int64_t count = 0;
    double value = 0;
};

Glitch placeGlitch(const std::vector<double>& signal, int64_t at, int32_t samples, double value) {
    const auto size = static_cast<int64_t>(signal.size());
    if (size == 0) {
        return {};
    }
    at = std::min(at, size - 1);
    // A sample of exactly 0 counts as high, here and in sameClass, so each sample belongs to one
    // half-cycle.
    const bool high = signal[static_cast<size_t>(at)] >= 0;
    auto sameClass = [&](int64_t n) { return (signal[static_cast<size_t>(n)] >= 0) == high; };
    int64_t begin = at;
    while (begin > 0 && sameClass(begin - 1)) {
        --begin;
    }
    int64_t end = at + 1;
    while (end < size && sameClass(end)) {
        ++end;
    }
    // With a half-cycle over samples 100 to 129 and 4 glitch samples, the middle is 115 and the
    // glitch covers 113 to 116. One longer than the half-cycle spills into its neighbours, and the
    // ends are cut to the capture.
    const int64_t middle = begin + (end - begin) / 2;
    const int64_t first = std::max<int64_t>(0, middle - samples / 2);
    return {first, std::min<int64_t>(samples, size - first), high ? -value : value};
}

// The leader starts at the first level other than silence.
void markSignal(Tape& tape, double signalEnd) {
    tape.signalEnd = signalEnd;
    // These values stand when nothing is found: a silent tape has all its marks at signalEnd, and
    // a tape without a sync has a leader that reaches to the end and an empty data part.
    tape.leaderStart = tape.syncStart = tape.dataStart = signalEnd;
    const std::vector<double>& b = tape.boundaries;
    size_t first = 0;
    while (first < tape.levels.size() && tape.levels[first] == 0) {
        ++first;
    }
    if (first == tape.levels.size()) {
        return;
    }
    tape.leaderStart = b[first];
    // The sync's first half is the first half-cycle shorter than two thirds
    // of the one before it; the data start after its second half.
    for (size_t i = first + 1; i + 2 < b.size() && tape.levels[i] != 0; ++i) {
        if (b[i + 1] - b[i] < 2.0 / 3.0 * (b[i] - b[i - 1])) {
            tape.syncStart = b[i];
            tape.dataStart = b[i + 2];
            return;
        }
    }
}

}  // namespace

// Each run of equal samples becomes a segment.
Tape tapeFromSamples(std::span<const uint8_t> samples, int32_t rate) {
    Tape tape;
    tape.boundaries.push_back(0.0);
    size_t start = 0;
    auto timeOf = [&](size_t sample) {
        return kLeadingSilenceSeconds + static_cast<double>(sample) / rate;
    };
    // The leading silence is segment 0. From here each run adds one boundary and one level, and
    // the closing boundary at the end makes boundaries one longer than levels.
    tape.levels.push_back(0.0f);
    while (start < samples.size()) {
        size_t end = start + 1;
        while (end < samples.size() && samples[end] == samples[start]) {
            ++end;
        }
        tape.boundaries.push_back(timeOf(start));
        tape.levels.push_back(static_cast<float>((samples[start] - 128) / 100.0));
        start = end;
    }
    double signalEnd = timeOf(samples.size());
    // A closing run at level 0 is silence and not signal, so signalEnd moves back to where that
    // run began. The size test keeps the leading silence when there is no other level.
    while (tape.levels.size() > 1 && tape.levels.back() == 0) {
        signalEnd = tape.boundaries.back();
        tape.boundaries.pop_back();
        tape.levels.pop_back();
    }
    tape.boundaries.push_back(signalEnd);
    tape.levels.push_back(0.0f);
    tape.boundaries.push_back(signalEnd + kTrailingSilenceSeconds);
    markSignal(tape, signalEnd);
    return tape;
}

Tape romWriteTape(std::span<const uint8_t> data) {
    constexpr int64_t kLeaderHalf = 652;
    // 10.5 s comes to 8235 whole cycles, so 16470 halves. Counting whole cycles keeps the number
    // even, so that the sync starts high.
    std::vector<int64_t> halves(
        2 * static_cast<size_t>(std::llround(10.5 / (2 * kLeaderHalf / kAppleClockHz))),
        kLeaderHalf);
    halves.push_back(195);
    halves.push_back(250);
    auto appendByte = [&](uint8_t byte) {
        for (int32_t bit = 7; bit >= 0; --bit) {
            const int64_t half = (byte >> bit & 1) != 0 ? 500 : 250;
            halves.push_back(half);
            halves.push_back(half);
        }
    };
    uint8_t checksum = 0xFF;
    for (const uint8_t byte : data) {
        appendByte(byte);
        checksum ^= byte;
    }
    appendByte(checksum);

    // Whole clock cycles are summed, so that no rounding drifts.
    Tape tape;
    tape.boundaries.push_back(0.0);
    tape.levels.push_back(0.0f);
    int64_t cycles = 0;
    float level = 1.0f;
    for (const int64_t half : halves) {
        tape.boundaries.push_back(kLeadingSilenceSeconds + cycles / kAppleClockHz);
        tape.levels.push_back(level);
        level = -level;
        cycles += half;
    }
    const double signalEnd = kLeadingSilenceSeconds + cycles / kAppleClockHz;
    tape.boundaries.push_back(signalEnd);
    // The halves number an even count in leader, sync and each byte, so `level` is back at 1 here:
    // this is the held high output after the checksum.
    tape.levels.push_back(level);
    tape.boundaries.push_back(signalEnd + kTrailingSilenceSeconds);
    markSignal(tape, signalEnd);
    return tape;
}

// Returns the first problem found, as a string literal that nobody has to free. playTape makes no
// such checks itself.
const char* faultsProblem(const DeckFaults& faults) {
    const double nyquist = faults.rate / 2.0;
    if (faults.rate < 8000 || faults.rate > 384000) {
        return "the rate must be 8000 to 384000";
    }
    if (faults.channels != 1 && faults.channels != 2) {
        return "the capture has 1 or 2 channels";
    }
    if (faults.deadChannelDb && faults.channels != 2) {
        return "a dead channel needs a stereo capture";
    }
    if (faults.wowHz <= 0 || faults.flutterHz <= 0 || faults.humHz <= 0) {
        return "wow, flutter and hum have rates above 0 Hz";
    }
    // captureTime divides by slowest() and addTrack by the tape that passes in one sample, so the
    // speed must stay clear of 0. Speed -80 with wow 15 leaves 0.2 - 0.15 = 0.05 and is refused.
    if (SpeedCurve(faults).slowest() <= 0.1) {
        return "the speed, wow and flutter leave the tape too slow or running backwards";
    }
    if (faults.lowpassHz < 0 || faults.lowpassHz >= nyquist || faults.lowpassOrder < 1 ||
        faults.lowpassOrder > 8) {
        return "the low-pass needs a cutoff below half the rate and an order of 1 to 8";
    }
    if (faults.highpassHz < 0 || faults.highpassHz >= nyquist || faults.highpassStages < 1 ||
        faults.highpassStages > 8) {
        return "the coupling needs a corner below half the rate and 1 to 8 stages";
    }
    if (faults.phaseDegrees < 0 || faults.phaseDegrees > 1440) {
        return "the phase shift at 1 kHz is 0 to 1440 degrees";
    }
    if (faults.asymmetryPercent < -100) {
        return "the asymmetry scales positive excursions by 1 + percent / 100, at least 0";
    }
    if (faults.azimuthMicroseconds < 0 || faults.dropoutMilliseconds < 0 || faults.dropoutDb > 0 ||
        faults.fadeDb < 0) {
        return "azimuth offsets, dropout lengths and fades are not negative; dropout depths are";
    }
    if (faults.clipFraction < 0 || faults.clipFraction > 1) {
        return "the clipping fraction is 0 to 1";
    }
    if (faults.glitchSamples < 0 || faults.glitchDepth <= 0) {
        return "a glitch has a positive depth";
    }
    return nullptr;
}

namespace {

double placeSeconds(const Place& place, const Tape& tape, uint64_t seed, Stream stream) {
    Random random(seed, stream);
    switch (place.kind) {
        case Place::Kind::Leader:
            // A leader from 0.1 s to 10.6 s puts the place between 3.25 s and 9.55 s. The result
            // is tape time, which callers turn into capture time when they need a sample.
            return tape.leaderStart +
                   (0.3 + 0.6 * random.uniform()) * (tape.syncStart - tape.leaderStart);
        case Place::Kind::Data:
            return tape.dataStart +
                   (0.1 + 0.8 * random.uniform()) * (tape.signalEnd - tape.dataStart);
        case Place::Kind::Seconds:
            break;
    }
    return place.seconds;
}

// The tape's level faults at each sample's middle: the fade and the dropout.
void applyLevelFaults(std::vector<double>& samples, const Tape& tape, const SpeedCurve& curve,
                      const DeckFaults& faults) {
    if (faults.fadeDb == 0 && (faults.dropoutMilliseconds == 0 || faults.dropoutDb == 0)) {
        return;
    }
    const double dropoutStart = placeSeconds(faults.dropoutAt, tape, faults.seed, Stream::Dropout);
    const double dropoutEnd = dropoutStart + faults.dropoutMilliseconds / 1000.0;
    const double dropoutGain = fromDb(faults.dropoutDb);
    // The lower limit avoids a division by 0 on a silent tape, whose leaderStart and signalEnd are
    // equal.
    const double fadeSpan = std::max(tape.signalEnd - tape.leaderStart, 1e-9);
    for (size_t n = 0; n < samples.size(); ++n) {
        const double tau = curve.tapeTime((static_cast<double>(n) + 0.5) / faults.rate);
        // Halfway through the span a 12 dB fade gives -6 dB, about half the amplitude. The clamp
        // holds the full level before the leader and the full fade after the signal's end.
        const double faded = std::clamp((tau - tape.leaderStart) / fadeSpan, 0.0, 1.0);
        double gain = fromDb(-faults.fadeDb * faded);
        if (tau >= dropoutStart && tau < dropoutEnd) {
            gain *= dropoutGain;
        }
        samples[n] *= gain;
    }
}

void clip(std::vector<double>& samples, double fraction) {
    double peak = 0;
    for (const double x : samples) {
        peak = std::max(peak, std::abs(x));
    }
    // The limit follows the peak of what it is given: a fraction of 0.5 on a peak of 2 clips at 1
    // and -1.
    const double limit = fraction * peak;
    for (double& x : samples) {
        x = std::clamp(x, -limit, limit);
    }
}

}  // namespace

Capture playTape(const Tape& tape, const DeckFaults& faults) {
    const SpeedCurve curve(faults);
    const int32_t rate = faults.rate;
    Capture capture;
    capture.rate = rate;
    // The capture lasts until the end of the tape has been read, so a faster tape gives fewer
    // samples.
    const auto count = static_cast<int64_t>(std::ceil(
        curve.captureTime(tape.boundaries.empty() ? 0.0 : tape.boundaries.back()) * rate));
    capture.spanBegin = sampleAt(curve.captureTime(tape.leaderStart), rate, count);
    capture.spanEnd = std::min<int64_t>(
        count, static_cast<int64_t>(std::ceil(curve.captureTime(tape.signalEnd) * rate)));

    const double offset = faults.azimuthMicroseconds * 1e-6;
    const bool dead = faults.deadChannelDb.has_value();
    // The channel that carries the signal sets the capture's level.
    const size_t signalChannel = dead ? 1 : 0;
    std::vector<std::vector<double>> channels(static_cast<size_t>(faults.channels),
                                              std::vector<double>(static_cast<size_t>(count)));
    std::vector<Level> levels(channels.size());
    std::vector<Glitch> glitches(channels.size());
    const double glitchAt =
        curve.captureTime(placeSeconds(faults.glitchAt, tape, faults.seed, Stream::Glitch));
    for (size_t c = signalChannel; c < channels.size(); ++c) {
        std::vector<double>& x = channels[c];
        if (faults.channels == 1 && offset > 0) {
            addTrack(tape, curve, rate, 0.0, 0.5, x);
            addTrack(tape, curve, rate, offset, 0.5, x);
        } else {
            addTrack(tape, curve, rate, c == 1 && !dead ? offset : 0.0, 1.0, x);
        }
        filter(x, playbackFilters(faults), false);
        // Measured here because fade, dropout and noise would change it. Hiss, hum, glitch and the
        // final scale all refer to this level.
        levels[c] = levelOver(x, capture.spanBegin, capture.spanEnd);
        applyLevelFaults(x, tape, curve, faults);
        if (faults.glitchSamples > 0) {
            // The glitch is placed while x is still free of hiss and hum, whose extra zero
            // crossings would cut the half-cycle short. It is only recorded here and written at
            // the very end.
            glitches[c] = placeGlitch(x, sampleAt(glitchAt, rate, count), faults.glitchSamples,
                                      faults.glitchDepth * levels[c].peak);
        }
        if (faults.hissSnrDb) {
            addHiss(x, levels[c].rms, capture, faults, c);
        }
        if (faults.humDb) {
            addHum(x, faults.humHz, levels[c].rms * fromDb(*faults.humDb), faults);
        }
    }
    const Level reference = levels[signalChannel];
    if (dead) {
        addHum(channels[0], faults.humHz, reference.rms * fromDb(*faults.deadChannelDb), faults);
    }

    const int64_t stepFrom = std::min<int64_t>(
        count,
        static_cast<int64_t>(std::ceil(
            curve.captureTime(placeSeconds(faults.dcStepAt, tape, faults.seed, Stream::DcStep)) *
            rate)));
    // One scale serves both channels, so their relative levels survive. A silent tape has a peak
    // of 0 and comes out as zeros.
    const double scale = reference.peak > 0 ? kCapturePeak / reference.peak : 0.0;
    for (size_t c = 0; c < channels.size(); ++c) {
        std::vector<double>& x = channels[c];
        if (faults.clipFraction > 0) {
            clip(x, faults.clipFraction);
        }
        for (int64_t n = stepFrom; n < count && faults.dcStep != 0; ++n) {
            x[static_cast<size_t>(n)] += faults.dcStep * reference.peak;
        }
        // Written after clipping and the DC step, so the glitch has exactly its recorded value. A
        // dead channel's entry keeps its count of 0 and changes nothing.
        for (int64_t n = 0; n < glitches[c].count; ++n) {
            x[static_cast<size_t>(glitches[c].first + n)] = glitches[c].value;
        }
        std::vector<float> out(x.size());
        std::transform(x.begin(), x.end(), out.begin(),
                       [scale](double v) { return static_cast<float>(v * scale); });
        capture.channels.push_back(std::move(out));
    }
    return capture;
}
