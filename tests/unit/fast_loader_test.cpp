// The fast loader run on the model Apple II from the recordings tapecast
// makes: each row of the table changes one condition from the base case, and
// every row checks memory byte for byte, the end of the run, the zero page,
// and the least distance between each threshold and the intervals it
// classified.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "6502/fast_loader_bytes.h"
#include "encoder/fast_recording.h"
#include "tests/model/apple2_run.h"
#include "tests/model/wav_pcm.h"
#include "tests/unit/temporary_files.h"

using namespace model;

namespace {

// Addresses in the assembled loader (see fast_loader.s): the bit loop's
// CPX, which classifies X, and the two half-cycle entries of the sync search.
constexpr uint16_t kClassifyBit = 0x08A1;
constexpr uint16_t kHalfHigh = 0x0822;
constexpr uint16_t kHalfLow = 0x0839;
// A bit is a 1 when the polls that see its two edges are more than this
// many cycles apart (9 X + 16, X >= 13); a half is long when its edge is not
// seen by the sample 56 cycles after the poll that saw the edge before.
constexpr double kBitThreshold = 128.5;
constexpr double kHalfSample = 56;
// The shorter nominal intervals: a 0 bit's cycle, and a short half.
constexpr double kZeroCycleCycles = 90e-6 * 1'020'484;
constexpr double kShortHalfCycles = 45e-6 * 1'020'484;

// The program block's line 10 POKE 214,0:CALL 2068 and its end link, as
// Applesoft stores them at $801.
const std::vector<uint8_t> kLoadLine = {0x12, 0x08, 0x0A, 0x00, 0xB9, '2', '1',  '4',  ',', '0',
                                        ':',  0x8C, '2',  '0',  '6',  '8', 0x00, 0x00, 0x00};

enum class Payload { Zeros, Ones, Fives, As, Random };

std::vector<uint8_t> payload(Payload kind, size_t size, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes) {
        switch (kind) {
            case Payload::Zeros:
                b = 0x00;
                break;
            case Payload::Ones:
                b = 0xFF;
                break;
            case Payload::Fives:
                b = 0x55;
                break;
            case Payload::As:
                b = 0xAA;
                break;
            case Payload::Random:
                b = static_cast<uint8_t>(random());
                break;
        }
    }
    return bytes;
}

struct Segment {
    uint16_t address;
    std::vector<uint8_t> bytes;
};

// A file name for a row's name.
std::string fileName(const std::string& name) {
    std::string made = name;
    for (char& ch : made) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return made;
}

// 8-bit unsigned samples as a WAV file of our own.
bool writeSamples(const std::string& path, const std::vector<uint8_t>& samples, int32_t rate) {
    std::vector<float> wave(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        wave[i] = (samples[i] - 128.0f) / 128.0f;
    }
    return writeFile(path, wavBytes(wave, {static_cast<uint32_t>(rate), 8, 1}));
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every WAV of the table is made here, by the built tapecast from the
// segments' files (-p 1000, the first block's leader, shortens the rows),
// and must hold exactly the samples of the fast recording, whose ROM-speed
// part's length times the loader's start. Segments that tapecast refuses,
// for the loader's own refusal of such a header, come from the fast
// recording alone.
enum class Maker { Tapecast, RecordingOnly };
std::string makeWav(TemporaryFiles& files, const std::string& name, FastStart start,
                    const std::vector<Segment>& segments, std::optional<uint16_t> go, int32_t rate,
                    double* romSeconds, std::vector<uint8_t>* samples = nullptr,
                    Maker maker = Maker::Tapecast) {
    std::vector<FastSegment> fast;
    std::string command = std::string(TAPECAST) +
                          (start == FastStart::Monitor ? " -s fast" : " -s load") + " -p 1000 -f " +
                          std::to_string(rate);
    for (size_t k = 0; k < segments.size(); ++k) {
        const Segment& s = segments[k];
        fast.push_back({s.address, s.bytes});
        const std::string segmentPath = temporaryPath(fileName(name) + std::to_string(k) + ".bin");
        files.paths.push_back(segmentPath);
        EXPECT_TRUE(writeFile(segmentPath, s.bytes));
        char address[8];
        std::snprintf(address, sizeof address, "%X", s.address);
        command += " -i " + segmentPath + " -a " + address;
    }
    if (go) {
        char address[8];
        std::snprintf(address, sizeof address, "%X", *go);
        command += std::string(" -g ") + address;
    }
    const std::string path = temporaryPath(fileName(name) + ".wav");
    files.paths.push_back(path);
    const FastRecording recording = makeFastRecording(start, fast, go, rate, 1000);
    *romSeconds = recording.romSeconds;
    const std::vector<uint8_t> expected(recording.samples.data,
                                        recording.samples.data + recording.samples.length);
    if (maker == Maker::RecordingOnly) {
        EXPECT_TRUE(writeSamples(path, expected, rate));
        if (samples) {
            *samples = expected;
        }
        return path;
    }
    EXPECT_EQ(runCommand(command + " -o " + path + " >/dev/null 2>&1"), 0) << command;
    const std::vector<uint8_t> written = fileBytes(path);
    EXPECT_TRUE(written.size() == expected.size() + 44 &&
                std::equal(expected.begin(), expected.end(), written.begin() + 44))
        << name << ": tapecast's samples";
    if (samples) {
        *samples = expected;
    }
    return path;
}

struct Conditions {
    FastStart start = FastStart::Monitor;
    int32_t rate = 44100;
    TapeOptions tape;
    CpuTiming timing = CpuTiming::Nmos6502;
    Apple2Clock clock = kNtscClock;
    double delay = 0.15;
    std::string sox;     // a sox effect applied to the WAV, if any
    int noiseSeed = -1;  // white noise at 20 dB SNR
    std::optional<uint16_t> go;
};

struct Outcome {
    RunResult result{};
    std::string screen;
    double leastBitDistance = std::numeric_limits<double>::infinity();
    double leastHalfDistance = std::numeric_limits<double>::infinity();
    bool zeroPageKept = true;
    bool memoryMatches = true;
};

const std::vector<AddressRange> kFreeZeroPage = {
    {0x06, 0x09}, {0x3C, 0x43}, {0xEB, 0xEF}, {0xFA, 0xFD}};

// Runs the loader from the WAV at `path` as the start would, and watches
// its writes: the free zero page, the stack, the loader itself, and the
// segments.
Outcome run(const std::string& path, double romSeconds, const std::vector<Segment>& segments,
            const Conditions& c, const std::string& name) {
    Outcome outcome;
    std::string input = path;
    TemporaryFiles files;
    if (!c.sox.empty()) {
        input = temporaryPath(fileName(name) + "_sox.wav");
        files.paths.push_back(input);
        EXPECT_EQ(runCommand(std::string(SOX) + " " + path + " " + input + " " + c.sox), 0);
    }
    WavRead wav = readWav(input);
    EXPECT_EQ(wav.error, "");
    if (c.noiseSeed >= 0) {
        double power = 0;
        for (const float s : wav.signal.samples) {
            power += double{s} * s;
        }
        const double rms = std::sqrt(power / static_cast<double>(wav.signal.samples.size()));
        std::mt19937 random(static_cast<uint32_t>(c.noiseSeed));
        std::normal_distribution<double> noise(0, rms / 10);
        for (float& s : wav.signal.samples) {
            s = static_cast<float>(s + noise(random));
        }
    }
    TapeInput tape(wav.signal, c.tape);
    Apple2 machine(c.timing, c.clock);
    machine.fillAsMonitor(7);
    CassetteInput cassette(tape, machine.clock);
    machine.attach({0xC060, 0xC060}, cassette);
    if (c.start == FastStart::Monitor) {
        machine.place(kFastLoaderAddress, kFastLoaderBytes);
    } else {
        std::vector<uint8_t> block = kLoadLine;
        block.insert(block.end(), kFastLoaderBytes.begin(), kFastLoaderBytes.end());
        block.push_back(0);
        machine.place(0x0801, block);
    }
    const std::array<uint8_t, 0x10000> before = machine.memory;
    std::vector<AddressRange> allowed = kFreeZeroPage;
    allowed.push_back({0x0100, 0x01FF});
    allowed.push_back({kFastLoaderAddress, kFastLoaderAddress + kFastLoaderLength - 1});
    for (const Segment& s : segments) {
        allowed.push_back({s.address, static_cast<uint16_t>(s.address + s.bytes.size() - 1)});
    }
    machine.watchWrites(allowed);
    machine.addStop(kClassifyBit);
    machine.addStop(kHalfHigh);
    machine.addStop(kHalfLow);
    if (c.go) {
        machine.addStop(*c.go);
    }
    const double startSeconds = tape.realSeconds(romSeconds) + c.delay;
    const uint64_t start = cycleAtSeconds(machine.clock, startSeconds);
    const uint64_t budget = static_cast<uint64_t>(tape.durationSeconds() * 1.1e6) + 2'000'000;
    RunResult r = machine.call(kFastLoaderAddress, start, budget);
    size_t stops = 0;
    uint64_t lastHalf = 0;
    while (r.end == RunEnd::ReachedStop && (!c.go || r.pc != *c.go)) {
        if (r.pc == kClassifyBit) {
            const double measured = 9.0 * machine.cpu.registers.x + 16;
            outcome.leastBitDistance =
                std::min(outcome.leastBitDistance, std::abs(measured - kBitThreshold));
        } else {
            // From a rise seen to a fall seen is the stops' distance + 3,
            // from a fall to a rise - 3 (see HALFHI and HALFLO).
            const int64_t correction = r.pc == kHalfLow ? 3 : -3;
            if (lastHalf != 0) {
                const double half = static_cast<double>(r.cycle - lastHalf) + correction;
                if (half < 200) {
                    outcome.leastHalfDistance =
                        std::min(outcome.leastHalfDistance, half - kHalfSample);
                }
            }
            lastHalf = r.cycle;
        }
        r = machine.resume(start + budget);
        ++stops;
    }
    outcome.result = r;
    outcome.screen = machine.screenText();
    for (const Segment& s : segments) {
        for (size_t i = 0; i < s.bytes.size(); ++i) {
            if (machine.memory[s.address + i] != s.bytes[i]) {
                outcome.memoryMatches = false;
            }
        }
    }
    for (uint16_t a = 0; a < 0x100; ++a) {
        const bool free =
            std::any_of(kFreeZeroPage.begin(), kFreeZeroPage.end(),
                        [&](const AddressRange& r) { return a >= r.first && a <= r.last; });
        if (!free && machine.memory[a] != before[a]) {
            outcome.zeroPageKept = false;
        }
    }
    return outcome;
}

struct Row {
    std::string name;
    Conditions conditions;
    std::vector<Segment> segments;
};

std::vector<Segment> base4k(Payload kind = Payload::Random) {
    return {{0x2000, payload(kind, 4096)}};
}

void expectLoads(const Row& row) {
    SCOPED_TRACE(row.name);
    TemporaryFiles files;
    double romSeconds = 0;
    const std::string wav = makeWav(files, row.name, row.conditions.start, row.segments,
                                    row.conditions.go, row.conditions.rate, &romSeconds);
    const Outcome o = run(wav, romSeconds, row.segments, row.conditions, row.name);
    if (row.conditions.go) {
        EXPECT_EQ(o.result.end, RunEnd::ReachedStop);
        EXPECT_EQ(o.result.pc, *row.conditions.go);
    } else {
        EXPECT_EQ(o.result.end, RunEnd::Returned) << o.screen;
        EXPECT_TRUE(o.zeroPageKept);
    }
    EXPECT_TRUE(o.memoryMatches);
    EXPECT_EQ(o.screen, "");
    std::printf("[ row      ] %-28s least distance: bits %5.1f cycles, halves %5.1f cycles\n",
                row.name.c_str(), o.leastBitDistance, o.leastHalfDistance);
    EXPECT_GE(o.leastBitDistance, 0.15 * kZeroCycleCycles);
    EXPECT_GE(o.leastHalfDistance, 0.15 * kShortHalfCycles);
}

Conditions with(auto change) {
    Conditions c;
    change(c);
    return c;
}

}  // namespace

TEST(FastLoader, LoadsEveryRowOfTheTable) {
    std::vector<Row> rows = {
        {"base", with([](Conditions&) {}), base4k()},
        {"48000", with([](Conditions& c) { c.rate = 48000; }), base4k()},
        {"speed -3 %", with([](Conditions& c) { c.tape.speed = 0.97; }), base4k()},
        {"speed +3 %", with([](Conditions& c) { c.tape.speed = 1.03; }), base4k()},
        {"PAL", with([](Conditions& c) { c.clock = kPalClock; }), base4k()},
        {"inverted", with([](Conditions& c) { c.tape.inverted = true; }), base4k()},
        {"sox highpass 100 lowpass 12000",
         with([](Conditions& c) { c.sox = "highpass 100 lowpass 12000"; }), base4k()},
        {"level 10 %", with([](Conditions& c) { c.tape.level = 0.1; }), base4k()},
        {"sox 44100 to 48000", with([](Conditions& c) { c.sox = "rate 48000"; }), base4k()},
        {"payload $00", with([](Conditions&) {}), base4k(Payload::Zeros)},
        {"payload $FF", with([](Conditions&) {}), base4k(Payload::Ones)},
        {"payload $55", with([](Conditions&) {}), base4k(Payload::Fives)},
        {"payload $AA", with([](Conditions&) {}), base4k(Payload::As)},
        {"32 KB", with([](Conditions&) {}), {{0x1000, payload(Payload::Random, 32768, 5)}}},
        {"65C02", with([](Conditions& c) { c.timing = CpuTiming::Cmos65C02; }), base4k()},
        {"load start", with([](Conditions& c) { c.start = FastStart::Load; }), base4k()},
        {"two segments and go",
         with([](Conditions& c) { c.go = 0x4000; }),
         {{0x0400, payload(Payload::Random, 1024, 2)}, {0x4000, payload(Payload::Random, 300, 3)}}},
        // Every area to its last byte, and the first byte after the loader's
        // room, from either start.
        {"the areas' edges",
         Conditions{},
         {{0x0400, payload(Payload::Random, 1024, 4)},
          {0x0A10, payload(Payload::Random, 16, 5)},
          {0xBC00, payload(Payload::Random, 1024, 6)}}},
        {"the areas' edges from LOAD",
         with([](Conditions& c) { c.start = FastStart::Load; }),
         {{0x0400, payload(Payload::Random, 1024, 4)},
          {0x0A10, payload(Payload::Random, 16, 5)},
          {0xBC00, payload(Payload::Random, 1024, 6)}}},
        {"hysteresis 3 %", with([](Conditions& c) { c.tape.hysteresis = 0.03; }), base4k()},
        {"hysteresis 3 % at level 10 %", with([](Conditions& c) {
             c.tape.hysteresis = 0.03;
             c.tape.level = 0.1;
         }),
         base4k()},
    };
    for (int seed = 1; seed <= 5; ++seed) {
        rows.push_back({"noise 20 dB seed " + std::to_string(seed),
                        with([&](Conditions& c) { c.noiseSeed = seed; }), base4k()});
    }
    for (const double hz : {20.0, 50.0, 200.0}) {
        rows.push_back({"coupling " + std::to_string(static_cast<int>(hz)) + " Hz",
                        with([&](Conditions& c) { c.tape.couplingHz = hz; }), base4k()});
    }
    for (const double delay : {0.10, 0.20}) {
        rows.push_back({"start " + std::to_string(delay).substr(0, 4) + " s",
                        with([&](Conditions& c) { c.delay = delay; }), base4k()});
    }
    for (const Row& row : rows) {
        expectLoads(row);
        std::fflush(stdout);
    }
}

namespace {

constexpr int64_t kZeroCycleNs = 90'000;
constexpr int64_t kOneCycleNs = 160'000;

int64_t bitsNs(std::span<const uint8_t> bytes) {
    int64_t total = 0;
    for (const uint8_t b : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            total += (b >> bit) & 1 ? kOneCycleNs : kZeroCycleNs;
        }
    }
    return total;
}

// A record's bytes with its check, and its length from the gap's start.
std::vector<uint8_t> checked(std::vector<uint8_t> bytes) {
    uint8_t s1 = 0x5A;
    uint8_t s2 = 0xA5;
    for (const uint8_t b : bytes) {
        s1 = static_cast<uint8_t>(s1 + b);
        s2 = static_cast<uint8_t>(s2 + s1);
    }
    bytes.push_back(s1);
    bytes.push_back(s2);
    return bytes;
}

int64_t recordNs(int32_t gapOnes, const std::vector<uint8_t>& bytes) {
    return gapOnes * kOneCycleNs + kZeroCycleNs + bitsNs(checked(bytes));
}

std::vector<uint8_t> headerOf(size_t k, size_t m, const Segment& s) {
    const auto length = static_cast<uint16_t>(s.bytes.size());
    return {static_cast<uint8_t>(k),         static_cast<uint8_t>(m),
            static_cast<uint8_t>(s.address), static_cast<uint8_t>(s.address >> 8),
            static_cast<uint8_t>(length),    static_cast<uint8_t>(length >> 8)};
}

// Where segment `k` (from 1)'s data bytes start, in nanoseconds from the
// fast part's start.
int64_t dataStartNs(const std::vector<Segment>& segments, size_t k) {
    int64_t t = 0;
    for (size_t i = 1; i <= k; ++i) {
        t += recordNs(i == 1 ? 3750 : 100, headerOf(i, segments.size(), segments[i - 1]));
        t += 100 * kOneCycleNs + kZeroCycleNs;
        if (i < k) {
            t += bitsNs(checked(segments[i - 1].bytes));
        }
    }
    return t;
}

size_t sampleAt(int64_t ns, int32_t rate, size_t romLength) {
    return romLength + static_cast<size_t>((ns * rate + 999'999'999) / 1'000'000'000);
}

}  // namespace

TEST(FastLoader, ReportsEachErrorWithItsSegment) {
    const std::vector<Segment> segments = {{0x2000, payload(Payload::Random, 512, 8)},
                                           {0x3000, payload(Payload::Random, 512, 9)}};
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        const char* message;
        // Changes the samples; romLength is where the fast part starts.
        std::function<void(std::vector<uint8_t>&, size_t)> fault;
    };
    const int32_t rate = 44100;
    const auto span = [&](int64_t from, int64_t to, size_t rom) {
        return std::pair{sampleAt(from, rate, rom), sampleAt(to, rate, rom)};
    };
    // Segment 1's first byte whose bits hold a 0 then a 1: their cycles
    // swapped make another byte of the same length.
    const auto swapped = [&](std::vector<uint8_t>& samples, size_t rom) {
        int64_t t = dataStartNs(segments, 1);
        const std::vector<uint8_t>& bytes = segments[0].bytes;
        for (const uint8_t b : bytes) {
            for (int bit = 7; bit >= 1; --bit) {
                const bool one = (b >> bit) & 1;
                if (!one && ((b >> (bit - 1)) & 1)) {
                    const auto [a, m] = span(t, t + kZeroCycleNs, rom);
                    const auto [m2, e] =
                        span(t + kZeroCycleNs, t + kZeroCycleNs + kOneCycleNs, rom);
                    std::vector<uint8_t> zero(samples.begin() + a, samples.begin() + m);
                    std::vector<uint8_t> oneCycle(samples.begin() + m2, samples.begin() + e);
                    oneCycle.insert(oneCycle.end(), zero.begin(), zero.end());
                    std::copy(oneCycle.begin(), oneCycle.end(), samples.begin() + a);
                    return;
                }
                t += one ? kOneCycleNs : kZeroCycleNs;
            }
            t += (b & 1) ? kOneCycleNs : kZeroCycleNs;
        }
    };
    // The negative half of a 0 bit followed by another 0 in segment 2,
    // from its 100th byte on: a half more or less there turns the two into
    // other bits (a half that only lengthens a 1 leaves the data whole).
    const auto secondHalf = [&](size_t rom) {
        const std::vector<uint8_t>& bytes = segments[1].bytes;
        int64_t t = dataStartNs(segments, 2) + bitsNs(std::span(bytes).first(100));
        for (size_t bit = 100 * 8;; ++bit) {
            const bool one = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
            const bool nextOne = (bytes[(bit + 1) / 8] >> (7 - (bit + 1) % 8)) & 1;
            if (!one && !nextOne) {
                return span(t + kZeroCycleNs / 2, t + kZeroCycleNs, rom);
            }
            t += one ? kOneCycleNs : kZeroCycleNs;
        }
    };
    const std::vector<Case> cases = {
        {"a corrupted byte", segments, "ERR 1", swapped},
        {"a dropped half-cycle", segments, "ERR 2",
         [&](std::vector<uint8_t>& samples, size_t rom) {
             const auto [a, e] = secondHalf(rom);
             samples.erase(samples.begin() + a, samples.begin() + e);
         }},
        {"an extra half-cycle", segments, "ERR 2",
         [&](std::vector<uint8_t>& samples, size_t rom) {
             // A copy of the bit's positive half after its negative one: a
             // rising edge more.
             const auto [a, e] = secondHalf(rom);
             const std::vector<uint8_t> copy(samples.begin() + a - (e - a), samples.begin() + a);
             samples.insert(samples.begin() + e, copy.begin(), copy.end());
         }},
        {"a header out of every area", {{0x0200, payload(Payload::Random, 64)}}, "ERR 1", nullptr},
        {"a header over the loader", {{0x0900, payload(Payload::Random, 64)}}, "ERR 1", nullptr},
        // One byte past each area.
        {"a header to $0800", {{0x07F1, payload(Payload::Random, 16)}}, "ERR 1", nullptr},
        {"a header from $0A0F", {{0x0A0F, payload(Payload::Random, 16)}}, "ERR 1", nullptr},
        {"a header to $C000", {{0xBFF1, payload(Payload::Random, 16)}}, "ERR 1", nullptr},
        {"a header whose check fails", segments, "ERR 1",
         [&](std::vector<uint8_t>& samples, size_t rom) {
             // The header's K (1, bits 0000 0001) gets its last two cycles
             // swapped: 2, and s1 then disagrees.
             const int64_t t = 3750 * kOneCycleNs + kZeroCycleNs + 6 * kZeroCycleNs;
             const auto [a, m] = span(t, t + kZeroCycleNs, rom);
             const auto [m2, e] = span(t + kZeroCycleNs, t + kZeroCycleNs + kOneCycleNs, rom);
             std::vector<uint8_t> swappedCycles(samples.begin() + m2, samples.begin() + e);
             swappedCycles.insert(swappedCycles.end(), samples.begin() + a, samples.begin() + m);
             std::copy(swappedCycles.begin(), swappedCycles.end(), samples.begin() + a);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFiles files;
        double romSeconds = 0;
        std::vector<uint8_t> samples;
        std::string wav =
            makeWav(files, c.name, FastStart::Monitor, c.segments, 0x2000, rate, &romSeconds,
                    &samples, c.fault ? Maker::Tapecast : Maker::RecordingOnly);
        if (c.fault) {
            const auto rom = static_cast<size_t>(std::lround(romSeconds * rate));
            c.fault(samples, rom);
            ASSERT_TRUE(writeSamples(wav, samples, rate));
        }
        Conditions conditions;
        conditions.go = 0x2000;
        // Only the areas the header names are writable: a segment refused
        // is not among them.
        std::vector<Segment> writable;
        for (const Segment& s : c.segments) {
            if (s.address >= 0x2000) {
                writable.push_back(s);
            }
        }
        const Outcome o = run(wav, romSeconds, writable, conditions, c.name);
        EXPECT_EQ(o.result.end, RunEnd::Monitor);
        EXPECT_EQ(o.screen, std::string("\n") + c.message);
    }
}

// A half-cycle dropped from, or added to, the 100th byte of a 4 KB second
// segment of each payload: whatever bits it turns the cycles into, or the
// bit it takes out or puts in, the segment's check catches it, and the
// loader names segment 2 and stops in the monitor. Only a half that merges
// into a 1 bit after it and just lengthens it leaves every bit as it was:
// then the segment loads whole.
TEST(FastLoader, CatchesAHalfCycleMoreOrLessInEveryPayload) {
    const int32_t rate = 44100;
    for (const Payload kind :
         {Payload::Zeros, Payload::Ones, Payload::Fives, Payload::As, Payload::Random}) {
        const std::vector<Segment> segments = {{0x2000, payload(Payload::Random, 512, 8)},
                                               {0x3000, payload(kind, 4096, 9)}};
        for (const bool dropped : {true, false}) {
            SCOPED_TRACE(std::string(dropped ? "dropped" : "extra") + " half, payload " +
                         std::to_string(static_cast<int>(kind)));
            TemporaryFiles files;
            double romSeconds = 0;
            std::vector<uint8_t> samples;
            const std::string wav = makeWav(files, "half", FastStart::Monitor, segments, 0x2000,
                                            rate, &romSeconds, &samples);
            const auto rom = static_cast<size_t>(std::lround(romSeconds * rate));
            const std::vector<uint8_t>& bytes = segments[1].bytes;
            const int64_t t = dataStartNs(segments, 2) + bitsNs(std::span(bytes).first(100));
            const int64_t cycle = (bytes[100] & 0x80) != 0 ? kOneCycleNs : kZeroCycleNs;
            const size_t positive = sampleAt(t, rate, rom);
            const size_t negative = sampleAt(t + cycle / 2, rate, rom);
            const size_t end = sampleAt(t + cycle, rate, rom);
            if (dropped) {
                samples.erase(samples.begin() + negative, samples.begin() + end);
            } else {
                const std::vector<uint8_t> copy(samples.begin() + positive,
                                                samples.begin() + negative);
                samples.insert(samples.begin() + end, copy.begin(), copy.end());
            }
            ASSERT_TRUE(writeSamples(wav, samples, rate));
            Conditions conditions;
            conditions.go = 0x2000;
            const Outcome o = run(wav, romSeconds, segments, conditions, "half");
            // The copy merges into the next bit's first half.
            const bool lengthensAOne = !dropped && (bytes[100] & 0x40) != 0;
            if (lengthensAOne) {
                EXPECT_EQ(o.result.end, RunEnd::ReachedStop);
                EXPECT_TRUE(o.memoryMatches);
            } else {
                EXPECT_EQ(o.result.end, RunEnd::Monitor);
                EXPECT_EQ(o.screen, "\nERR 2");
            }
        }
    }
}

// A capture of live playback, which tests/sound/fast_loader_pulse_test.sh
// records from a private PulseAudio sink at 48000 and cuts to the played
// samples (FAST_LOADER_CAPTURE), of tapecast -s fast with the segment
// FAST_LOADER_SEGMENT at $2000 and its default leader; skipped without them.
TEST(FastLoader, LoadsALiveCapture) {
    const char* capture = std::getenv("FAST_LOADER_CAPTURE");
    const char* segmentPath = std::getenv("FAST_LOADER_SEGMENT");
    if (capture == nullptr || segmentPath == nullptr) {
        GTEST_SKIP() << "run by tests/sound/fast_loader_pulse_test.sh";
    }
    const std::vector<Segment> segments = {{0x2000, fileBytes(segmentPath)}};
    const std::vector<FastSegment> fast = {{0x2000, segments[0].bytes}};
    const FastRecording recording =
        makeFastRecording(FastStart::Monitor, fast, std::nullopt, 48000, 3000);
    Conditions conditions;
    conditions.rate = 48000;
    const Outcome o = run(capture, recording.romSeconds, segments, conditions, "live capture");
    EXPECT_EQ(o.result.end, RunEnd::Returned) << o.screen;
    EXPECT_TRUE(o.zeroPageKept);
    EXPECT_TRUE(o.memoryMatches);
    std::printf("[ row      ] %-28s least distance: bits %5.1f cycles, halves %5.1f cycles\n",
                "live capture at 48000", o.leastBitDistance, o.leastHalfDistance);
    EXPECT_GE(o.leastBitDistance, 0.15 * kZeroCycleCycles);
    EXPECT_GE(o.leastHalfDistance, 0.15 * kShortHalfCycles);
}

// The tape's speed, 1 % at a time away from nominal until a load fails: the
// range must hold -3 % to +3 %.
TEST(FastLoader, SpeedRange) {
    const std::vector<Segment> segments = {{0x2000, payload(Payload::Random, 1024, 4)}};
    TemporaryFiles files;
    double romSeconds = 0;
    const std::string wav =
        makeWav(files, "speed", FastStart::Monitor, segments, {}, 44100, &romSeconds);
    const auto loads = [&](double speed) {
        Conditions c;
        c.tape.speed = speed;
        const Outcome o = run(wav, romSeconds, segments, c, "speed");
        return o.result.end == RunEnd::Returned && o.memoryMatches;
    };
    int slowest = 0;
    while (slowest > -30 && loads(1 + (slowest - 1) / 100.0)) {
        --slowest;
    }
    int fastest = 0;
    while (fastest < 30 && loads(1 + (fastest + 1) / 100.0)) {
        ++fastest;
    }
    std::printf("[ speed    ] loads from %+d %% to %+d %%\n", slowest, fastest);
    EXPECT_LE(slowest, -3);
    EXPECT_GE(fastest, 3);
}
