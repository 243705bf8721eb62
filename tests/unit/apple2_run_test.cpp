#include "tests/model/apple2_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/model/wav_pcm.h"
#include "tests/unit/temporary_files.h"

using namespace model;

namespace {

constexpr CpuTiming kTimings[] = {CpuTiming::Nmos6502, CpuTiming::Cmos65C02};

std::unique_ptr<Apple2> machineWith(const std::vector<uint8_t>& code,
                                    CpuTiming timing = CpuTiming::Nmos6502) {
    auto machine = std::make_unique<Apple2>(timing);
    machine->fillAsMonitor(1);
    machine->place(0x0300, code);
    return machine;
}

}  // namespace

// Counts the changes of $C060's bit 7 over 10240 polls:
//
//   0300: A9 00     LDA #0
//   0302: 85 06     STA $06        ; count, low
//   0304: 85 07     STA $07        ; count, high
//   0306: AD 60 C0  LDA $C060
//   0309: 85 08     STA $08        ; last value
//   030B: A2 00     LDX #0
//   030D: A0 28     LDY #40
//   030F: AD 60 C0  LDA $C060      ; loop
//   0312: 45 08     EOR $08
//   0314: 10 0A     BPL $0320      ; no change: 15 cycles a poll
//   0316: 45 08     EOR $08
//   0318: 85 08     STA $08
//   031A: E6 06     INC $06
//   031C: D0 02     BNE $0320      ; a change: 28 cycles
//   031E: 20 67 03          JSR HALF       ; the change left pending
//   0321: 20 67 03          JSR HALF       ; to an edge
//   0324: E6 07     INC $07
//   0326: CA        DEX
//   0327: D0 EC     BNE $030F
//   0329: 88        DEY
//   032A: D0 E9     BNE $030F
//   032C: 60        RTS
//
// over a 1002 Hz square wave (22 samples a half-cycle at 44100) through the
// coupling, started 0.5 s into it.
TEST(Apple2Run, CountsTheChangesOfAKnownTone) {
    const std::vector<uint8_t> program = {
        0xA9, 0x00, 0x85, 0x06, 0x85, 0x07, 0xAD, 0x60, 0xC0, 0x85, 0x08, 0xA2, 0x00,
        0xA0, 0x28, 0xAD, 0x60, 0xC0, 0x45, 0x08, 0x10, 0x0A, 0x45, 0x08, 0x85, 0x08,
        0xE6, 0x06, 0xD0, 0x02, 0xE6, 0x07, 0xCA, 0xD0, 0xEC, 0x88, 0xD0, 0xE9, 0x60,
    };
    std::vector<float> wave;
    for (int half = 0; half < 2 * 1002; ++half) {
        wave.insert(wave.end(), 22, half % 2 == 0 ? 0.75f : -0.75f);
    }
    const PcmSignal signal = parseWav(wavBytes(wave, {44100, 8, 1})).signal;
    for (const CpuTiming timing : kTimings) {
        SCOPED_TRACE(timing == CpuTiming::Nmos6502 ? "6502" : "65C02");
        TapeInput tape(signal, TapeOptions{});
        auto machine = machineWith(program, timing);
        CassetteInput input(tape, machine->clock);
        input.recordReads = true;
        machine->attach({0xC060, 0xC060}, input);
        const uint64_t start = cycleAtSeconds(machine->clock, 0.5);
        const RunResult result = machine->call(0x0300, start, 1'000'000);
        ASSERT_EQ(result.end, RunEnd::Returned);

        const auto& reads = input.reads;
        ASSERT_EQ(reads.size(), 10241u);
        // JSR 6, LDA # 2, STA zp 3 twice, then LDA $C060's 4th cycle.
        EXPECT_EQ(reads[0].cycle, start + 17);
        // STA zp, LDX #, LDY # and the loop's LDA to its 4th cycle.
        EXPECT_EQ(reads[1].cycle - reads[0].cycle, 11u);
        int changes = 0;
        std::set<uint64_t> intervals;
        for (size_t i = 1; i < reads.size(); ++i) {
            changes += ((reads[i].value ^ reads[i - 1].value) & 0x80) != 0;
            if (i > 1) {
                intervals.insert(reads[i].cycle - reads[i - 1].cycle);
            }
        }
        const int count = machine->memory[0x06] | machine->memory[0x07] << 8;
        EXPECT_EQ(count, changes);
        // Each read is the comparator at the start of its cycle, in bit 7.
        TapeInput same(signal, TapeOptions{});
        for (const CassetteInput::Read& read : reads) {
            const bool high = same.at(secondsAtCycle(machine->clock, read.cycle)).high;
            ASSERT_EQ(read.value, high ? 0x80 : 0x00) << "at cycle " << read.cycle;
        }
        // 15 cycles a poll without a change, 28 with one; 4 more when X runs
        // out, and 4 more when the count's low byte does.
        EXPECT_TRUE(intervals.contains(15) && intervals.contains(28));
        for (const uint64_t interval : intervals) {
            EXPECT_TRUE(interval == 15 || interval == 19 || interval == 28 || interval == 32 ||
                        interval == 36)
                << interval;
        }

        // The tone's edges between the first read and the last; one within a
        // microsecond of either may fall on the other side.
        const double first = secondsAtCycle(machine->clock, reads.front().cycle);
        const double last = secondsAtCycle(machine->clock, reads.back().cycle);
        int edges = 0;
        for (int half = 1; half < 2 * 1002; ++half) {
            const double t = (22 * half - 0.5) / 44100;
            edges += t > first && t <= last;
        }
        EXPECT_GT(edges, 250);
        EXPECT_NEAR(count, edges, 1);
    }
}

TEST(Apple2Run, HowRunsEnd) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // at $0300
        RunEnd end;
        uint16_t pc = 0;  // 0: not checked
        uint16_t writeAddress = 0;
        bool watchWrites = false;
        CpuTiming timing = CpuTiming::Nmos6502;
    };
    const Case cases[] = {
        {"RTS", {0x60}, RunEnd::Returned},
        {"JMP $FF69", {0x4C, 0x69, 0xFF}, RunEnd::Monitor, 0xFF69},
        {"a stop address", {0xEA, 0x4C, 0x00, 0x20}, RunEnd::ReachedStop, 0x2000},
        {"a loop", {0x4C, 0x00, 0x03}, RunEnd::Timeout},
        {"an unused opcode", {0xEA, 0x02}, RunEnd::UnusedOpcode, 0x0301},
        {"PHX on the 6502", {0xDA, 0xFA, 0x60}, RunEnd::UnusedOpcode, 0x0300},
        {"PHX on the 65C02",
         {0xDA, 0xFA, 0x60},
         RunEnd::Returned,
         0,
         0,
         false,
         CpuTiming::Cmos65C02},
        {"BRK", {0x00, 0x00}, RunEnd::Break, kBreakHandler},
        {"a ROM routine not modelled", {0x20, 0x58, 0xFC}, RunEnd::UnmodelledRom, 0xFC58},
        {"a write outside the areas",
         {0x8D, 0x00, 0x10, 0xEA, 0x60},
         RunEnd::ForbiddenWrite,
         0x0303,
         0x1000,
         true},
        {"a write to ROM", {0x8D, 0x00, 0xE0, 0x60}, RunEnd::ForbiddenWrite, 0x0303, 0xE000, true},
        {"writes inside the areas and to I/O",
         {0x8D, 0xC0, 0x03, 0x8D, 0x30, 0xC0, 0x20, 0x0C, 0x03, 0x60, 0xEA, 0xEA, 0x60},
         RunEnd::Returned,
         0,
         0,
         true},
    };
    const AddressRange allowed[] = {{0x0100, 0x01FF}, {0x0300, 0x03CF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = machineWith(c.code, c.timing);
        machine->addStop(0x2000);
        if (c.watchWrites) {
            machine->watchWrites(allowed);
        }
        const RunResult result = machine->call(0x0300, 1000, 100'000);
        EXPECT_EQ(result.end, c.end);
        if (c.pc != 0) {
            EXPECT_EQ(result.pc, c.pc);
        }
        EXPECT_EQ(result.writeAddress, c.writeAddress);
        if (c.end == RunEnd::Timeout) {
            EXPECT_GE(result.cycle, 101'000u);
        }
    }
}

// As the monitor's G: A, X, Y and P from $45-$48 with the decimal flag on,
// S below the return address, and RTS back.
TEST(Apple2Run, StartsAsTheMonitorDoes) {
    const std::vector<uint8_t> program = {
        0x85, 0x0A,  // STA $0A
        0x08,        // PHP
        0x68,        // PLA
        0x85, 0x06,  // STA $06
        0x86, 0x07,  // STX $07
        0x84, 0x08,  // STY $08
        0xBA,        // TSX
        0x86, 0x09,  // STX $09
        0x60,        // RTS
    };
    auto machine = machineWith(program);
    const uint8_t registers[] = {0x11, 0x22, 0x33, 0x00};
    machine->place(0x45, registers);
    const RunResult result = machine->call(0x0300, 5000, 1000, 0xE0);
    ASSERT_EQ(result.end, RunEnd::Returned);
    EXPECT_EQ(machine->memory[0x0A], 0x11);
    EXPECT_EQ(machine->memory[0x07], 0x22);
    EXPECT_EQ(machine->memory[0x08], 0x33);
    EXPECT_EQ(machine->memory[0x06], kFlagDecimal | kFlagUnused | kFlagBreak);
    EXPECT_EQ(machine->memory[0x09], 0xDE);
    EXPECT_EQ(machine->cpu.registers.s, 0xE0);
    // JSR 6, then 3 + 3 + 4 + 3 + 3 + 3 + 2 + 3 + 6.
    EXPECT_EQ(result.cycle, 5000u + 36);
}

TEST(Apple2Run, MemoryIsDirtyButTheHooksAreTheMonitors) {
    Apple2 one(CpuTiming::Nmos6502);
    Apple2 other(CpuTiming::Nmos6502);
    one.fillAsMonitor(1);
    other.fillAsMonitor(2);
    int differing = 0;
    for (int address = 0; address < 0x100; ++address) {
        differing += one.memory[address] != other.memory[address];
    }
    EXPECT_GT(differing, 200);
    const uint8_t hooks[] = {0xF0, 0xFD, 0x1B, 0xFD};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(one.memory[0x36 + i], hooks[i]);
        EXPECT_EQ(other.memory[0x36 + i], hooks[i]);
    }
}

// COUT goes through the output hook; COUT1, the bells, SETVID and SETKBD are
// recorded and return.
TEST(Apple2Run, MonitorRoutines) {
    const std::vector<uint8_t> program = {
        0xD8,              // CLD, for PRBYTE's arithmetic
        0x20, 0x93, 0xFE,  // JSR SETVID
        0x20, 0x89, 0xFE,  // JSR SETKBD
        0xA9, 0xC8,        // LDA #'H'
        0x20, 0xED, 0xFD,  // JSR COUT
        0xA9, 0xC9,        // LDA #'I'
        0x20, 0xF0, 0xFD,  // JSR COUT1
        0xA9, 0x8D,        // LDA #return
        0x20, 0xED, 0xFD,  // JSR COUT
        0xA9, 0x3A,        // LDA #$3A
        0x20, 0xDA, 0xFD,  // JSR PRBYTE
        0xA9, 0x4F,        // LDA #$4F
        0x20, 0xE3, 0xFD,  // JSR PRHEX
        0x20, 0x8E, 0xFD,  // JSR CROUT
        0x20, 0x3A, 0xFF,  // JSR BELL
        0x20, 0xDD, 0xFB,  // JSR BELL1
        0x60,              // RTS
    };
    auto machine = machineWith(program);
    const uint8_t garbage[] = {0x00, 0x20, 0x00, 0x20};
    machine->place(0x36, garbage);
    const RunResult result = machine->call(0x0300, 0, 1'000'000);
    ASSERT_EQ(result.end, RunEnd::Returned);
    EXPECT_EQ(machine->screenText(), "HI\n3AF\n");
    EXPECT_EQ(machine->bellCount(), 2u);
    const uint8_t hooks[] = {0xF0, 0xFD, 0x1B, 0xFD};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(machine->memory[0x36 + i], hooks[i]);
    }
    std::vector<uint16_t> called;
    std::vector<uint8_t> printed;
    for (const MonitorCall& call : machine->monitorCalls()) {
        called.push_back(call.address);
        printed.push_back(call.a);
    }
    EXPECT_EQ(called, (std::vector<uint16_t>{kSetVid, kSetKbd, kCout1, kCout1, kCout1, kCout1,
                                             kCout1, kCout1, kCout1, kCout1, kBell1}));
    EXPECT_EQ(printed[9], 0x87);
    // Each bell takes its 0.114 s; the rest is a few hundred cycles.
    const double seconds = secondsAtCycle(machine->clock, result.cycle);
    EXPECT_GT(seconds, 2 * kBellSeconds);
    EXPECT_LT(seconds, 2 * kBellSeconds + 0.001);
}

// With DOS's hook in $36-$37 (and DOS overwritten), COUT and BELL go there;
// COUT1 does not.
TEST(Apple2Run, OutputThroughAForeignHook) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        RunEnd end;
    };
    const Case cases[] = {
        {"COUT", {0xA9, 0xC1, 0x20, 0xED, 0xFD, 0x60}, RunEnd::ReachedStop},
        {"BELL", {0x20, 0x3A, 0xFF, 0x60}, RunEnd::ReachedStop},
        {"PRBYTE", {0xA9, 0x00, 0x20, 0xDA, 0xFD, 0x60}, RunEnd::ReachedStop},
        {"COUT1", {0xA9, 0xC1, 0x20, 0xF0, 0xFD, 0x60}, RunEnd::Returned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = machineWith(c.code);
        const uint8_t dosHook[] = {0xBD, 0x9E};
        machine->place(0x36, dosHook);
        machine->addStop(0x9EBD);
        const RunResult result = machine->call(0x0300, 0, 1'000'000);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(machine->screenText(), c.end == RunEnd::Returned ? "A" : "");
    }
}

// WAIT's documented delay, (26 + 27 A + 5 A^2) / 2 cycles with its JSR; in
// decimal mode, as the monitor may leave it, counts from $10 on are shorter.
TEST(Apple2Run, WaitTakesItsDocumentedTime) {
    for (const int a : {1, 12, 64, 255}) {
        const auto value = static_cast<uint8_t>(a);
        auto machine = machineWith({0xD8, 0xA9, value, 0x20, 0xA8, 0xFC, 0x60});  // CLD
        const RunResult result = machine->call(0x0300, 0, 1'000'000);
        ASSERT_EQ(result.end, RunEnd::Returned);
        // The call's JSR, CLD, LDA #, WAIT, RTS.
        EXPECT_EQ(result.cycle, 6u + 2 + 2 + (26 + 27 * a + 5 * a * a) / 2 + 6) << "A = " << a;
        auto decimal = machineWith({0xEA, 0xA9, value, 0x20, 0xA8, 0xFC, 0x60});  // NOP
        const uint64_t decimalCycles = decimal->call(0x0300, 0, 1'000'000).cycle;
        EXPECT_EQ(decimalCycles < result.cycle, a >= 0x10) << "A = " << a;
    }
}

TEST(Apple2Run, RoutinesOfTheTestsOwn) {
    auto machine = machineWith({0xA9, 0x05, 0x20, 0x0C, 0xFD, 0x60});  // LDA #5, JSR $FD0C
    machine->addRoutine(
        0xFD0C, [](Apple2& apple) { apple.memory[0x06] = apple.cpu.registers.a; }, 1000);
    const RunResult result = machine->call(0x0300, 0, 100'000);
    ASSERT_EQ(result.end, RunEnd::Returned);
    EXPECT_EQ(machine->memory[0x06], 5);
    // JSR 6, LDA 2, JSR 6, the routine's 1000 and its RTS 6, RTS 6.
    EXPECT_EQ(result.cycle, 1026u);
}

// A test may stop the code where it likes, look, and let it go on.
TEST(Apple2Run, ResumesFromAStop) {
    auto machine = machineWith({0xE6, 0x06, 0xEA, 0x4C, 0x00, 0x03});  // INC $06, NOP, JMP $0300
    machine->memory[0x06] = 0;
    machine->addStop(0x0302);
    RunResult result = machine->call(0x0300, 0, 100'000);
    for (int stops = 1; stops <= 3; ++stops) {
        ASSERT_EQ(result.end, RunEnd::ReachedStop);
        EXPECT_EQ(result.pc, 0x0302);
        EXPECT_EQ(machine->memory[0x06], stops);
        result = machine->resume(100'000);
    }
}

namespace {

// A block reader of our own that reads as the monitor's READ does, from
// 6502/block_reader.s: it reads $3C/$3D through $3E/$3F and the checksum,
// and leaves in $07 the XOR of $FF, every byte and the checksum.
std::vector<uint8_t> blockReader() {
    std::ifstream file(TAPE_6502_DIR "/block_reader.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

constexpr uint16_t kBlockAddress = 0x0800;

// Runs of one sign in the samples: where each starts.
std::vector<size_t> signRuns(const std::vector<float>& samples) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i == 0 || (samples[i] > 0) != (samples[i - 1] > 0)) {
            starts.push_back(i);
        }
    }
    return starts;
}

// One 1 bit of tapecast's signal made two 0 bits, in place: a full cycle of
// 44 samples at 44100 split into two of 22, so that nothing after it moves
// but every later bit is read one cell late. The 1 bit is the first after
// the block's 100th cell.
bool insertBit(std::vector<float>& samples) {
    const std::vector<size_t> starts = signRuns(samples);
    const auto length = [&](size_t run) { return starts[run + 1] - starts[run]; };
    size_t run = 0;
    while (run + 1 < starts.size() && length(run) != 10) {
        ++run;  // the leader, up to the sync's first half
    }
    run += 2 + 2 * 100;
    while (run + 2 < starts.size() && length(run) != 22) {
        run += 2;
    }
    if (run + 2 >= starts.size() || length(run + 1) != 22) {
        return false;
    }
    for (size_t i = 0; i < 44; ++i) {
        samples[starts[run] + i] = (i / 11) % 2 == 0 ? 0.78f : -0.78f;
    }
    return true;
}

}  // namespace

// A block that tapecast wrote, read by the block reader above through the
// cassette input, on the base case and with one condition changed in each
// row; and a block with an extra bit, which the checksum must catch.
TEST(Apple2Run, ReadsATapecastBlockAsTheMonitorDoes) {
    const std::string input = temporaryPath("block.bin");
    const std::string wav = temporaryPath("block.wav");
    const std::string resampled = temporaryPath("block-48000.wav");
    const TemporaryFiles files{{input, wav, resampled}};
    const std::vector<uint8_t> reader = blockReader();
    ASSERT_EQ(reader.size(), 118u);
    // Runs of $00 and $FF, the shortest and longest cells, then random bytes.
    std::vector<uint8_t> bytes(16, 0x00);
    bytes.insert(bytes.end(), 16, 0xFF);
    std::mt19937 random(25);
    while (bytes.size() < 256) {
        bytes.push_back(static_cast<uint8_t>(random()));
    }
    ASSERT_TRUE(writeFile(input, bytes));
    ASSERT_EQ(
        runCommand(std::string(TAPECAST) + " -i '" + input + "' -o '" + wav + "' > /dev/null"), 0);
    const WavRead written = readWav(wav);
    ASSERT_EQ(written.error, "");
    const bool haveSox = !std::string(SOX).empty();
    if (haveSox) {
        ASSERT_EQ(runCommand(std::string(SOX) + " -D -V1 '" + wav + "' -b 16 -r 48000 '" +
                             resampled + "'"),
                  0);
    }
    PcmSignal faulty = written.signal;
    ASSERT_TRUE(insertBit(faulty.samples));

    struct Case {
        const char* name;
        TapeOptions tape{};
        CpuTiming timing = CpuTiming::Nmos6502;
        const Apple2Clock* clock = &kNtscClock;
        const PcmSignal* signal = nullptr;  // null: tapecast's WAV
        bool checks = true;                 // false: the checksum must fail
    };
    const auto with = [](auto change) {
        TapeOptions options;
        options.startSeconds = 0.5;  // RETURN first, then play
        change(options);
        return options;
    };
    const auto same = [](TapeOptions&) {};
    const PcmSignal resampledSignal = haveSox ? readWav(resampled).signal : PcmSignal{};
    // tapecast's amplitude is 100 of 128; the hysteresis is 3 % of its peak.
    const double peak = 100.0 / 128;
    const Case cases[] = {
        {"base: 6502, 100 Hz coupling, played 0.5 s after RETURN", with(same)},
        {"65C02", with(same), CpuTiming::Cmos65C02},
        {"PAL", with(same), CpuTiming::Nmos6502, &kPalClock},
        {"3 % slow", with([](TapeOptions& o) { o.speed = 0.97; })},
        {"3 % fast", with([](TapeOptions& o) { o.speed = 1.03; })},
        {"inverted", with([](TapeOptions& o) { o.inverted = true; })},
        {"20 Hz coupling", with([](TapeOptions& o) { o.couplingHz = 20; })},
        {"200 Hz coupling", with([](TapeOptions& o) { o.couplingHz = 200; })},
        {"10 % level, 3 % hysteresis", with([&](TapeOptions& o) {
             o.level = 0.1;
             o.hysteresis = 0.03 * peak;
         })},
        {"sox to 16 bits at 48000", with(same), CpuTiming::Nmos6502, &kNtscClock, &resampledSignal},
        {"a bit inserted", with(same), CpuTiming::Nmos6502, &kNtscClock, &faulty, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signal == &resampledSignal && !haveSox) {
            continue;
        }
        TapeInput tape(c.signal != nullptr ? *c.signal : written.signal, c.tape);
        Apple2 machine(c.timing, *c.clock);
        machine.fillAsMonitor(3);
        machine.place(0x0300, reader);
        const auto last = static_cast<uint16_t>(kBlockAddress + bytes.size() - 1);
        const uint8_t range[] = {0x00, 0x08, static_cast<uint8_t>(last),
                                 static_cast<uint8_t>(last >> 8)};
        machine.place(0x3C, range);
        CassetteInput cassette(tape, machine.clock);
        machine.attach({0xC060, 0xC060}, cassette);
        const uint64_t budget =
            cycleAtSeconds(machine.clock, tape.realSeconds(tape.durationSeconds()) + 1);
        const RunResult result = machine.call(0x0300, 0, budget);
        ASSERT_EQ(result.end, RunEnd::Returned);
        const std::vector<uint8_t> read(machine.memory.begin() + kBlockAddress,
                                        machine.memory.begin() + kBlockAddress + bytes.size());
        if (c.checks) {
            EXPECT_EQ(machine.memory[0x07], 0) << "the checksum";
            EXPECT_EQ(read, bytes);
        } else {
            EXPECT_NE(machine.memory[0x07], 0) << "the checksum";
            EXPECT_NE(read, bytes);
        }
        // It ends within the block's end cycle: 5 ms after the checksum.
        const double end = secondsAtCycle(machine.clock, result.cycle);
        EXPECT_LT(tape.realSeconds(tape.durationSeconds()) - end, 0.01);
    }
}
