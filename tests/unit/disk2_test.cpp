#include "tests/model/disk2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/model/apple2_run.h"
#include "tests/model/dos33_track.h"

using namespace model;

namespace {

constexpr CpuTiming kTimings[] = {CpuTiming::Nmos6502, CpuTiming::Cmos65C02};
constexpr uint16_t kSlot6 = 0xC0E0;  // $C080 + 16 * 6

const char* nameOf(CpuTiming timing) {
    return timing == CpuTiming::Nmos6502 ? "6502" : "65C02";
}

// An Apple II with the card in slot 6 and `code` at $0300.
struct Bench {
    Bench(CpuTiming timing, const std::vector<uint8_t>& code, const DiskOptions& options = {})
        : machine(std::make_unique<Apple2>(timing)), disk(6, options) {
        machine->fillAsMonitor(1);
        machine->place(0x0300, code);
        machine->attach(disk.switches(), disk);
    }
    std::vector<uint8_t> cellsUnderHead() const {
        return disk.trackCells(1, disk.drive(1).quarterTrack);
    }
    std::unique_ptr<Apple2> machine;
    Disk2 disk;
};

// Code that takes exactly `cycles` (2 or more) on both processors.
void pad(std::vector<uint8_t>& code, int cycles) {
    if (cycles % 2 != 0) {
        code.insert(code.end(), {0x24, 0x06});  // BIT $06: 3 cycles
        cycles -= 3;
    }
    code.insert(code.end(), static_cast<size_t>(cycles / 2), 0xEA);  // NOP: 2
}

// Where `pattern` lies on the circular track, or -1; it must lie there once.
long findOnce(const std::vector<uint8_t>& cells, const std::vector<uint8_t>& pattern) {
    long found = -1;
    for (size_t start = 0; start < cells.size(); ++start) {
        size_t i = 0;
        while (i < pattern.size() && cells[(start + i) % cells.size()] == pattern[i]) {
            ++i;
        }
        if (i == pattern.size()) {
            if (found >= 0) {
                return -2;
            }
            found = static_cast<long>(start);
        }
    }
    return found;
}

std::vector<uint8_t> bitsOf(uint8_t byte, int cells) {
    std::vector<uint8_t> bits;
    for (int i = 0; i < cells; ++i) {
        bits.push_back(i < 8 ? static_cast<uint8_t>(byte >> (7 - i) & 1) : 0);
    }
    return bits;
}

}  // namespace

// A turn's cells at 300 rpm and 3 % either way, and what is left of it
// beside 16 sectors (address field, a 6-sync gap 2 and data field) for gap 1
// and the gaps 3.
TEST(Disk2, CellsATurnAtEachDriveSpeed) {
    const SectorBytes zeros{};
    std::vector<uint8_t> sector;
    appendNibbles(sector, addressField(kDefaultVolume, 0, 0));
    appendSync(sector, 6);
    appendNibbles(sector, dataField(zeros));
    const auto sixteen = static_cast<uint32_t>(16 * sector.size());
    EXPECT_EQ(sixteen, 47'424u);
    struct Case {
        double speed;
        uint32_t cells;
    };
    for (const Case c : {Case{0.97, 52'602}, Case{1.0, 51'024}, Case{1.03, 49'538}}) {
        const uint32_t cells = cellsPerTurnAt(c.speed);
        EXPECT_EQ(cells, c.cells) << c.speed;
        std::printf("drive at %+.0f %%: %u cells a turn, %u beside the 16 sectors' %u\n",
                    (c.speed - 1) * 100, cells, cells - sixteen, sixteen);
    }
    EXPECT_EQ(DiskOptions{}.cellsPerTurn, cellsPerTurnAt(1.0));
    const uint32_t spread = cellsPerTurnAt(0.97) - cellsPerTurnAt(1.03);
    EXPECT_EQ(spread, 3'064u);
    std::printf("the turns' spread from -3 %% to +3 %%: %u cells, %u sync bytes\n", spread,
                (spread + 9) / 10);
}

// Two loads, $D5 and then $AA `interval` cycles later, written by the loop's
// own idiom (STA $C08D,X; ORA $C08C,X with X = $60), and Q7 off 32 cycles
// after the second:
//
//   0300: A2 60     LDX #$60
//   0302: BD 89 C0  LDA $C089,X   ; motor on
//   0305: BD 8A C0  LDA $C08A,X   ; drive 1
//   0308: BD 8D C0  LDA $C08D,X   ; Q6 on
//   030B: BD 8E C0  LDA $C08E,X   ; Q7 off: sense write protect
//   030E: A9 D5     LDA #$D5
//   0310: 9D 8F C0  STA $C08F,X   ; Q7 on, $D5 loaded at its last cycle
//   0313: 1D 8C C0  ORA $C08C,X   ; Q6 off
//         ...       (interval - 11 cycles)
//         A9 AA     LDA #$AA
//         9D 8D C0  STA $C08D,X   ; $AA loaded
//         1D 8C C0  ORA $C08C,X
//         ...       (24 cycles)
//         BD 8E C0  LDA $C08E,X   ; Q7 off
//         BD 88 C0  LDA $C088,X   ; motor off
//         60        RTS
//
// 28, 32, 36 and 40 cycles leave 7, 8, 9 and 10 cells of the first byte.
TEST(Disk2, HandTimedLoadsLeaveTheirCells) {
    struct Case {
        int interval;
        int cells;
    };
    const Case cases[] = {{28, 7}, {32, 8}, {36, 9}, {40, 10}};
    for (const CpuTiming timing : kTimings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(timing)) + ", " + std::to_string(c.interval));
            std::vector<uint8_t> code = {0xA2, 0x60, 0xBD, 0x89, 0xC0, 0xBD, 0x8A, 0xC0,
                                         0xBD, 0x8D, 0xC0, 0xBD, 0x8E, 0xC0, 0xA9, 0xD5,
                                         0x9D, 0x8F, 0xC0, 0x1D, 0x8C, 0xC0};
            pad(code, c.interval - 11);
            code.insert(code.end(), {0xA9, 0xAA, 0x9D, 0x8D, 0xC0, 0x1D, 0x8C, 0xC0});
            pad(code, 24);
            code.insert(code.end(), {0xBD, 0x8E, 0xC0, 0xBD, 0x88, 0xC0, 0x60});
            Bench bench(timing, code);
            const RunResult result = bench.machine->call(0x0300, 1000, 100'000);
            ASSERT_EQ(result.end, RunEnd::Returned);

            std::vector<uint8_t> expected = bitsOf(0xD5, c.cells);
            const std::vector<uint8_t> second = bitsOf(0xAA, 8);
            expected.insert(expected.end(), second.begin(), second.end());
            const std::vector<uint8_t> cells = bench.cellsUnderHead();
            const long at = findOnce(cells, expected);
            ASSERT_GE(at, 0);
            // Q7 came on a cycle before the first load on the 6502 (the
            // store's dummy read), which may write one cell of the old
            // register just before.
            const uint64_t written = bench.disk.drive(1).cellsWritten;
            EXPECT_TRUE(written == expected.size() || written == expected.size() + 1) << written;
            const auto ones = std::count(cells.begin(), cells.end(), 1);
            const auto expectedOnes = std::count(expected.begin(), expected.end(), 1);
            const uint8_t before =
                cells[(static_cast<size_t>(at) + cells.size() - 1) % cells.size()];
            EXPECT_EQ(ones, expectedOnes + before);
            EXPECT_EQ(bench.disk.drive(1).unsettledCells, 0u);
        }
    }
}

namespace {

// Writes 64 sync bytes and 200 nibbles from $1000 in one pass, then reads
// the track back until D5 AA 96 and stores the 197 nibbles after it at
// $2000; $06 is 1 if the disk was write-protected (nothing written):
//
//   0300: A9 00     LDA #0
//   0302: 85 06     STA $06
//   0304: A2 60     LDX #$60
//   0306: BD 89 C0  LDA $C089,X   ; motor on
//   0309: BD 8A C0  LDA $C08A,X   ; drive 1
//   030C: BD 8D C0  LDA $C08D,X   ; Q6 on
//   030F: BD 8E C0  LDA $C08E,X   ; Q7 off: sense write protect
//   0312: 30 78     BMI $038C
//   0314: A9 FF     LDA #$FF
//   0316: A0 40     LDY #64
//   0318: 9D 8F C0  STA $C08F,X   ; Q7 on: the first sync byte
//   031B: 1D 8C C0  ORA $C08C,X   ; Q6 off
//   031E: 88        DEY
//   031F: F0 11     BEQ $0332
//   0321: EA x 12   NOP           ; 24 cycles
//   032D: 9D 8D C0  STA $C08D,X   ; a sync byte, 40 cycles after the last
//   0330: D0 E9     BNE $031B
//   0332: 24 06     BIT $06
//   0334: EA x 8    NOP           ; 19 cycles
//   033C: B9 00 10  LDA $1000,Y
//   033F: 9D 8D C0  STA $C08D,X   ; a nibble, 32 cycles after the last load
//   0342: 1D 8C C0  ORA $C08C,X
//   0345: C8        INY
//   0346: C0 C8     CPY #200
//   0348: F0 08     BEQ $0352
//   034A: EA x 5    NOP           ; 10 cycles
//   034F: 4C 3C 03  JMP $033C
//   0352: 24 06     BIT $06
//   0354: EA x 7    NOP           ; 17 cycles
//   035B: BD 8E C0  LDA $C08E,X   ; Q7 off, 32 cycles after the last load
//   035E: A0 00     LDY #0
//   0360: BD 8C C0  LDA $C08C,X   ; find D5 AA 96
//   0363: 10 FB     BPL $0360
//   0365: C9 D5     CMP #$D5
//   0367: D0 F7     BNE $0360
//   0369: BD 8C C0  LDA $C08C,X
//   036C: 10 FB     BPL $0369
//   036E: C9 AA     CMP #$AA
//   0370: D0 EE     BNE $0360
//   0372: BD 8C C0  LDA $C08C,X
//   0375: 10 FB     BPL $0372
//   0377: C9 96     CMP #$96
//   0379: D0 E5     BNE $0360
//   037B: BD 8C C0  LDA $C08C,X   ; store 197 nibbles
//   037E: 10 FB     BPL $037B
//   0380: 99 00 20  STA $2000,Y
//   0383: C8        INY
//   0384: C0 C5     CPY #197
//   0386: D0 F3     BNE $037B
//   0388: BD 88 C0  LDA $C088,X   ; motor off
//   038B: 60        RTS
//   038C: E6 06     INC $06
//   038E: BD 88 C0  LDA $C088,X
//   0391: 60        RTS
const std::vector<uint8_t> kWriteAndRead = {
    0xA9, 0x00, 0x85, 0x06, 0xA2, 0x60, 0xBD, 0x89, 0xC0, 0xBD, 0x8A, 0xC0, 0xBD, 0x8D, 0xC0,
    0xBD, 0x8E, 0xC0, 0x30, 0x78, 0xA9, 0xFF, 0xA0, 0x40, 0x9D, 0x8F, 0xC0, 0x1D, 0x8C, 0xC0,
    0x88, 0xF0, 0x11, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
    0x9D, 0x8D, 0xC0, 0xD0, 0xE9, 0x24, 0x06, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
    0xB9, 0x00, 0x10, 0x9D, 0x8D, 0xC0, 0x1D, 0x8C, 0xC0, 0xC8, 0xC0, 0xC8, 0xF0, 0x08, 0xEA,
    0xEA, 0xEA, 0xEA, 0xEA, 0x4C, 0x3C, 0x03, 0x24, 0x06, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
    0xEA, 0xBD, 0x8E, 0xC0, 0xA0, 0x00, 0xBD, 0x8C, 0xC0, 0x10, 0xFB, 0xC9, 0xD5, 0xD0, 0xF7,
    0xBD, 0x8C, 0xC0, 0x10, 0xFB, 0xC9, 0xAA, 0xD0, 0xEE, 0xBD, 0x8C, 0xC0, 0x10, 0xFB, 0xC9,
    0x96, 0xD0, 0xE5, 0xBD, 0x8C, 0xC0, 0x10, 0xFB, 0x99, 0x00, 0x20, 0xC8, 0xC0, 0xC5, 0xD0,
    0xF3, 0xBD, 0x88, 0xC0, 0x60, 0xE6, 0x06, 0xBD, 0x88, 0xC0, 0x60,
};
constexpr size_t kNibblesWritten = 200;
constexpr size_t kNibblesRead = 197;

// An address field, then nibbles of the table in a seeded order.
std::vector<uint8_t> nibblesToWrite() {
    std::vector<uint8_t> nibbles = addressField(kDefaultVolume, 0, 3);
    std::mt19937 random(29);
    while (nibbles.size() < kNibblesWritten) {
        nibbles.push_back(nibbleTable()[random() % 64]);
    }
    return nibbles;
}

}  // namespace

// What the loop wrote is read back a turn later by the 6502, nibble for
// nibble, on both processors and at each drive speed; the track holds it
// after its sync bytes, and nothing was written while the head moved.
TEST(Disk2, ReadsBackAWrittenTrack) {
    const std::vector<uint8_t> nibbles = nibblesToWrite();
    for (const CpuTiming timing : kTimings) {
        for (const double speed : {0.97, 1.0, 1.03}) {
            SCOPED_TRACE(std::string(nameOf(timing)) + " at " + std::to_string(speed));
            DiskOptions options;
            options.cellsPerTurn = cellsPerTurnAt(speed);
            options.seed = 7;
            Bench bench(timing, kWriteAndRead, options);
            bench.machine->place(0x1000, nibbles);
            const RunResult result = bench.machine->call(0x0300, 0, 2'000'000);
            ASSERT_EQ(result.end, RunEnd::Returned);
            EXPECT_EQ(bench.machine->memory[0x06], 0);
            const std::vector<uint8_t> read(bench.machine->memory.begin() + 0x2000,
                                            bench.machine->memory.begin() + 0x2000 + kNibblesRead);
            EXPECT_EQ(read, std::vector<uint8_t>(nibbles.begin() + 3, nibbles.end()));
            // Within about one turn and a half of the start.
            EXPECT_LT(result.cycle, 6 * options.cellsPerTurn);

            std::vector<uint8_t> pass;
            appendSync(pass, 60);
            appendNibbles(pass, nibbles);
            EXPECT_GE(findOnce(bench.cellsUnderHead(), pass), 0);
            const DiskDrive& drive = bench.disk.drive(1);
            // The first sync byte is 37 cycles, and on the 6502 Q7 comes on
            // a cycle before the first load.
            EXPECT_NEAR(static_cast<double>(drive.cellsWritten), 64 * 10 + kNibblesWritten * 8, 1);
            EXPECT_EQ(drive.unsettledCells, 0u);
        }
    }
}

// A write-protected disk reads so at $C08E with Q6 on, and keeps every cell
// of a write that ignores it.
TEST(Disk2, WriteProtectedDiskKeepsItsCells) {
    const std::vector<uint8_t> nibbles = nibblesToWrite();
    std::vector<uint8_t> ignoring = {0xA2, 0x60, 0xBD, 0x89, 0xC0, 0xBD, 0x8D, 0xC0,
                                     0xA9, 0xFF, 0x9D, 0x8F, 0xC0, 0x1D, 0x8C, 0xC0};
    pad(ignoring, 400);
    ignoring.insert(ignoring.end(), {0xBD, 0x8E, 0xC0, 0x60});
    std::vector<uint8_t> old;
    appendSync(old, 40);
    appendNibbles(old, addressField(kDefaultVolume, 0, 0));
    const std::vector<uint8_t>* const codes[] = {&kWriteAndRead, &ignoring};
    for (const bool isProtected : {false, true}) {
        for (const std::vector<uint8_t>* code : codes) {
            SCOPED_TRACE(std::string(isProtected ? "protected, " : "not protected, ") +
                         (code == &ignoring ? "ignoring it" : "checking it"));
            Bench bench(CpuTiming::Nmos6502, *code);
            bench.machine->place(0x1000, nibbles);
            DiskDrive& drive = bench.disk.drive(1);
            drive.writeProtected = isProtected;
            const std::vector<uint8_t> before = trackOfCells(old, bench.disk.cellsPerTurn());
            drive.tracks[static_cast<size_t>(drive.quarterTrack)] = before;
            ASSERT_EQ(bench.machine->call(0x0300, 0, 2'000'000).end, RunEnd::Returned);
            if (code == &kWriteAndRead) {
                EXPECT_EQ(bench.machine->memory[0x06], isProtected ? 1 : 0);
            }
            EXPECT_EQ(drive.cellsWritten == 0, isProtected);
            EXPECT_EQ(bench.cellsUnderHead() == before, isProtected);
        }
    }
}

namespace {

// The card's switches reached straight from the test, one access a cycle
// apart or at the cycles given.
struct Switches {
    explicit Switches(Disk2& disk) : disk(disk) {}
    void touch(int offset, uint64_t at) {
        cycle = std::max(cycle, at);
        disk.read(static_cast<uint16_t>(kSlot6 + offset), cycle++);
    }
    void phase(int p, bool on, uint64_t at) { touch(2 * p + on, at); }
    Disk2& disk;
    uint64_t cycle = 0;
};

constexpr uint64_t kStep = DiskOptions{}.quarterStepCycles;

}  // namespace

// The head follows the phases a quarter track at a time, toward the nearest
// position of each magnet that is on; track 0 stops it.
TEST(Disk2, StepperMovesTheHeadInQuarterTracks) {
    struct Change {
        int phase;
        bool on;
        uint64_t after;  // cycles after the last change
    };
    struct Case {
        const char* name;
        int start;
        std::vector<Change> changes;
        int end;
        bool motor = true;
        int selected = 1;
    };
    const uint64_t wait = 10 * kStep;
    const Case cases[] = {
        {"a half track up", 0, {{1, true, 0}}, 2},
        {"a track up, two phases in order", 0, {{1, true, 0}, {2, true, wait}, {1, false, 0}}, 4},
        {"two tracks down",
         16,
         {{3, true, 0},
          {2, true, wait},
          {3, false, 0},
          {1, true, wait},
          {2, false, 0},
          {0, true, wait},
          {1, false, 0}},
         8},
        {"two adjacent phases hold a quarter track", 0, {{0, true, 0}, {1, true, 0}}, 1},
        {"toward the magnet's nearest position", 5, {{0, true, 0}}, 8},
        {"a magnet four quarter tracks away pulls neither way", 0, {{2, true, 0}}, 0},
        {"track 0's stop", 2, {{0, true, 0}, {0, false, wait}, {3, true, 0}}, 0},
        {"phases faster than the head: the step is lost",
         0,
         {{1, true, 0}, {1, false, 10}, {2, true, 0}},
         0},
        {"the motor off: the head stays", 0, {{1, true, 0}}, 0, false},
        {"drive 2 selected: drive 1 stays", 0, {{1, true, 0}}, 0, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disk2 disk;
        disk.drive(1).quarterTrack = c.start;
        disk.drive(2).quarterTrack = c.start;
        Switches switches(disk);
        if (c.selected == 2) {
            switches.touch(0xB, 0);
        }
        if (c.motor) {
            switches.touch(0x9, 0);
        }
        for (const Change& change : c.changes) {
            switches.phase(change.phase, change.on, switches.cycle + change.after);
        }
        disk.update(switches.cycle + wait);
        EXPECT_EQ(disk.drive(1).quarterTrack, c.end);
        EXPECT_FALSE(disk.drive(1).moving);
        if (c.selected == 2) {
            EXPECT_EQ(disk.drive(2).quarterTrack, 2);
        }
    }
}

// A quarter track every 1.25 ms, then 15 ms of settling: a cell written
// before the head settles is flagged, one after is not.
TEST(Disk2, AWriteWhileTheHeadMovesOrSettlesIsFlagged) {
    struct Case {
        const char* name;
        uint64_t writeAfter;  // cycles after the step's phase change
        bool flagged;
    };
    const uint64_t settle = DiskOptions{}.settleCycles;
    const Case cases[] = {
        {"during the step", kStep / 2, true},
        {"while settling", 2 * kStep + settle / 2, true},
        {"just before it settles", 2 * kStep + settle - 40, true},
        {"after it settled", 2 * kStep + settle + 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disk2 disk;
        disk.drive(1).quarterTrack = 0;
        Switches switches(disk);
        switches.touch(0x9, 0);
        switches.phase(1, true, 1000);
        const uint64_t changed = switches.cycle - 1;
        // Q6 on, then a store of $FF with Q7 on, 32 cycles, and Q7 off.
        switches.touch(0xD, changed + c.writeAfter);
        disk.write(kSlot6 + 0xF, 0xFF, switches.cycle++);
        switches.touch(0xC, 0);
        switches.touch(0xE, switches.cycle + 30);
        const DiskDrive& drive = disk.drive(1);
        EXPECT_EQ(drive.quarterTrack, c.writeAfter < kStep ? 0 : 2);
        EXPECT_GE(drive.cellsWritten, 8u);
        EXPECT_EQ(drive.unsettledCells > 0, c.flagged);
        if (c.flagged) {
            EXPECT_GE(drive.firstUnsettledCycle, changed + c.writeAfter);
        }
    }
}

// 6502 code that finds track 0 from wherever the head is, steps to track 1
// and writes there, at once ($08 = 0) or after the head settles:
//
//   0300: D8        CLD            ; for WAIT
//   0301: A2 60     LDX #$60
//   0303: BD 89 C0  LDA $C089,X    ; motor on
//   0306: BD 8A C0  LDA $C08A,X    ; drive 1
//   0309: A9 50     LDA #80        ; half tracks down, against the stop
//   030B: 85 07     STA $07
//   030D: A9 03     LDA #3         ; phases 3, 2, 1, 0, 3, ...
//   030F: 85 06     STA $06
//   0311: 20 4B 03  JSR $034B
//   0314: C6 06     DEC $06
//   0316: C6 07     DEC $07
//   0318: D0 F7     BNE $0311
//   031A: A9 01     LDA #1         ; phases 1 and 2: track 1
//   031C: 85 06     STA $06
//   031E: 20 4B 03  JSR $034B
//   0321: E6 06     INC $06
//   0323: 20 4B 03  JSR $034B
//   0326: A5 08     LDA $08
//   0328: F0 05     BEQ $032F
//   032A: A9 50     LDA #$50       ; 17093 cycles to settle
//   032C: 20 A8 FC  JSR WAIT
//   032F: A2 60     LDX #$60
//   0331: BD 8D C0  LDA $C08D,X    ; Q6 on
//   0334: BD 8E C0  LDA $C08E,X    ; Q7 off
//   0337: A9 FF     LDA #$FF
//   0339: 9D 8F C0  STA $C08F,X    ; Q7 on, $FF loaded
//   033C: 1D 8C C0  ORA $C08C,X    ; Q6 off
//   033F: A0 14     LDY #20        ; 100 cycles
//   0341: 88        DEY
//   0342: D0 FD     BNE $0341
//   0344: BD 8E C0  LDA $C08E,X    ; Q7 off
//   0347: BD 88 C0  LDA $C088,X    ; motor off
//   034A: 60        RTS
//   034B: A5 06     LDA $06        ; a half track: phase $06 on, 3005 cycles, off
//   034D: 29 03     AND #3
//   034F: 0A        ASL A
//   0350: 09 61     ORA #$61
//   0352: AA        TAX
//   0353: BD 80 C0  LDA $C080,X
//   0356: A9 20     LDA #$20
//   0358: 20 A8 FC  JSR WAIT
//   035B: BD 7F C0  LDA $C07F,X
//   035E: 60        RTS
TEST(Disk2, SeeksTrack0FromAnyStartAndFlagsAnUnsettledWrite) {
    const std::vector<uint8_t> seek = {
        0xD8, 0xA2, 0x60, 0xBD, 0x89, 0xC0, 0xBD, 0x8A, 0xC0, 0xA9, 0x50, 0x85, 0x07, 0xA9,
        0x03, 0x85, 0x06, 0x20, 0x4B, 0x03, 0xC6, 0x06, 0xC6, 0x07, 0xD0, 0xF7, 0xA9, 0x01,
        0x85, 0x06, 0x20, 0x4B, 0x03, 0xE6, 0x06, 0x20, 0x4B, 0x03, 0xA5, 0x08, 0xF0, 0x05,
        0xA9, 0x50, 0x20, 0xA8, 0xFC, 0xA2, 0x60, 0xBD, 0x8D, 0xC0, 0xBD, 0x8E, 0xC0, 0xA9,
        0xFF, 0x9D, 0x8F, 0xC0, 0x1D, 0x8C, 0xC0, 0xA0, 0x14, 0x88, 0xD0, 0xFD, 0xBD, 0x8E,
        0xC0, 0xBD, 0x88, 0xC0, 0x60, 0xA5, 0x06, 0x29, 0x03, 0x0A, 0x09, 0x61, 0xAA, 0xBD,
        0x80, 0xC0, 0xA9, 0x20, 0x20, 0xA8, 0xFC, 0xBD, 0x7F, 0xC0, 0x60,
    };
    std::set<int> starts;
    for (const CpuTiming timing : kTimings) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            for (const bool settles : {false, true}) {
                SCOPED_TRACE(std::string(nameOf(timing)) + ", seed " + std::to_string(seed) +
                             (settles ? ", settled" : ", at once"));
                DiskOptions options;
                options.seed = seed;
                Bench bench(timing, seek, options);
                bench.machine->memory[0x08] = settles ? 1 : 0;
                const DiskDrive& drive = bench.disk.drive(1);
                starts.insert(drive.quarterTrack);
                ASSERT_EQ(bench.machine->call(0x0300, 0, 2'000'000).end, RunEnd::Returned);
                EXPECT_EQ(drive.quarterTrack, 4);
                EXPECT_GE(drive.cellsWritten, 25u);
                EXPECT_EQ(drive.unsettledCells == drive.cellsWritten, !settles);
                EXPECT_EQ(drive.unsettledCells == 0, settles);
                for (int quarterTrack = 0; quarterTrack < kQuarterTracks; ++quarterTrack) {
                    EXPECT_EQ(drive.tracks[static_cast<size_t>(quarterTrack)].empty(),
                              quarterTrack != 4)
                        << quarterTrack;
                }
            }
        }
    }
    EXPECT_GT(starts.size(), 4u);
}

// The head starts at a quarter track of the seed's choosing, not always 0.
TEST(Disk2, TheHeadStartsAtARandomQuarterTrack) {
    std::vector<int> starts;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        DiskOptions options;
        options.seed = seed;
        const Disk2 disk(6, options);
        starts.push_back(disk.drive(1).quarterTrack);
        EXPECT_LT(disk.drive(1).quarterTrack, 140);
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_GT(std::unique(starts.begin(), starts.end()) - starts.begin(), 5);
}

namespace {

// The read register sampled every cycle over two turns of `track` (empty:
// never written) on drive 1 at quarter track 0, from angle 0.
std::vector<uint8_t> sampleRegister(const std::vector<uint8_t>& track, uint32_t cellsPerTurn) {
    DiskOptions options;
    options.cellsPerTurn = cellsPerTurn;
    Disk2 disk(6, options);
    DiskDrive& drive = disk.drive(1);
    drive.quarterTrack = 0;
    drive.angleAtStart = 0;
    drive.tracks[0] = track;
    Switches switches(disk);
    switches.touch(0x9, 0);
    std::vector<uint8_t> samples;
    for (uint64_t i = 0; i < 2 * kCyclesPerCell * cellsPerTurn; ++i) {
        samples.push_back(disk.read(kSlot6 + 0xC, switches.cycle++));
    }
    return samples;
}

// The nibbles a reader polling every cycle takes: each value with bit 7 set
// that follows one without.
std::vector<uint8_t> nibblesPolled(const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> nibbles;
    for (size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i] & 0x80) != 0 && (samples[i - 1] & 0x80) == 0) {
            nibbles.push_back(samples[i]);
        }
    }
    return nibbles;
}

}  // namespace

// A whole nibble is held at least 8 cycles even when the next starts at
// once, and through the zeros after it until the next 1.
TEST(Disk2, ReadRegisterHoldsEachNibble) {
    struct Case {
        const char* name;
        std::vector<uint8_t> repeated;  // cells, over and over
        uint8_t nibble;
        size_t heldCycles;
    };
    const Case cases[] = {
        {"$FF after $FF", {1, 1, 1, 1, 1, 1, 1, 1}, 0xFF, 8},
        {"sync bytes", {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, 0xFF, 12},
        {"$D5 then a 0", {1, 1, 0, 1, 0, 1, 0, 1, 0}, 0xD5, 8},
        {"$9F then two 0s", {1, 0, 0, 1, 1, 1, 1, 1, 0, 0}, 0x9F, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> track;
        while (track.size() + c.repeated.size() <= 4000) {
            track.insert(track.end(), c.repeated.begin(), c.repeated.end());
        }
        const std::vector<uint8_t> samples =
            sampleRegister(track, static_cast<uint32_t>(track.size()));
        std::vector<size_t> runs;
        size_t run = 0;
        size_t from = 100;  // past the first nibbles, at a gap between them
        while ((samples[from] & 0x80) != 0) {
            ++from;
        }
        for (size_t i = from; i < samples.size(); ++i) {
            if ((samples[i] & 0x80) != 0) {
                EXPECT_EQ(samples[i], c.nibble) << "at cycle " << i;
                ++run;
            } else if (run != 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        ASSERT_GT(runs.size(), 100u);
        for (const size_t held : runs) {
            ASSERT_EQ(held, c.heldCycles);
        }
    }
}

// Where more than two cells pass without a transition the drive reads
// noise, different each turn; sync bytes and nibbles read the same.
TEST(Disk2, NoTransitionForMoreThanTwoCellsReadsAsNoise) {
    struct Case {
        const char* name;
        std::vector<uint8_t> repeated;
        bool noise;
    };
    const Case cases[] = {
        {"never written", {}, true},
        {"erased: all zeros", {0}, true},
        {"sync bytes", {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, false},
        {"1 0 0", {1, 0, 0}, false},
        {"1 0 0 0", {1, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> track;
        while (!c.repeated.empty() && track.size() < 6000) {
            track.insert(track.end(), c.repeated.begin(), c.repeated.end());
        }
        const std::vector<uint8_t> samples = sampleRegister(track, 6000);
        const size_t turn = samples.size() / 2;
        const std::vector<uint8_t> first = nibblesPolled({samples.begin(), samples.begin() + turn});
        const std::vector<uint8_t> second = nibblesPolled({samples.begin() + turn, samples.end()});
        EXPECT_GT(first.size(), 100u);
        if (c.noise) {
            EXPECT_NE(first, second);
            if (c.repeated.size() <= 1) {
                EXPECT_GT(std::set<uint8_t>(first.begin(), first.end()).size(), 20u);
            }
        } else {
            // The second turn is the first, past the first turn's framing.
            const std::vector<uint8_t> tail(first.end() - 50, first.end());
            const std::vector<uint8_t> secondTail(second.end() - 50, second.end());
            EXPECT_EQ(tail, secondTail);
        }
    }
}

// The motor runs on for about a second after it is switched off: cells pass
// until then, none after.
TEST(Disk2, MotorRunsOnForASecond) {
    Disk2 disk;
    Switches switches(disk);
    switches.touch(0x9, 0);
    switches.touch(0x8, 1000);
    const uint64_t off = switches.cycle - 1;
    EXPECT_TRUE(disk.motorRunning(off + DiskOptions{}.motorRunOnCycles - 1));
    EXPECT_FALSE(disk.motorRunning(off + DiskOptions{}.motorRunOnCycles));
    // Switched on again within the second, it keeps running.
    switches.touch(0x9, off + 500'000);
    EXPECT_TRUE(disk.motorRunning(off + 3'000'000));
    // Written with the motor stopped, nothing reaches the disk.
    switches.touch(0x8, 0);
    switches.touch(0xD, switches.cycle + 2'000'000);
    disk.write(kSlot6 + 0xF, 0xFF, switches.cycle++);
    switches.touch(0xE, switches.cycle + 100);
    EXPECT_EQ(disk.drive(1).cellsWritten, 0u);
}

// The switches answer in any slot, at $C080 + 16 * slot, and drive 2 is
// written only when selected.
TEST(Disk2, SlotAndDrive) {
    for (const int slot : {1, 5, 7}) {
        for (const int number : {1, 2}) {
            SCOPED_TRACE("slot " + std::to_string(slot) + ", drive " + std::to_string(number));
            Disk2 disk(slot);
            const AddressRange range = disk.switches();
            EXPECT_EQ(range.first, 0xC080 + 16 * slot);
            EXPECT_EQ(range.last, range.first + 15);
            uint64_t cycle = 0;
            disk.read(static_cast<uint16_t>(range.first + 9), cycle++);
            disk.read(static_cast<uint16_t>(range.first + 9 + number), cycle++);
            disk.read(static_cast<uint16_t>(range.first + 0xD), cycle++);
            disk.write(static_cast<uint16_t>(range.first + 0xF), 0xFF, cycle++);
            disk.read(static_cast<uint16_t>(range.first + 0xE), cycle + 40);
            EXPECT_EQ(disk.selectedDrive(), number);
            EXPECT_GE(disk.drive(number).cellsWritten, 9u);
            EXPECT_EQ(disk.drive(3 - number).cellsWritten, 0u);
        }
    }
}
