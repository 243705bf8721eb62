/*
 * Runs a processor model through single instructions and short sequences, in both its NMOS 6502
 * and 65C02 variants, and compares what it does with tables of expected results. A test puts bytes
 * straight into the memory of a recording bus, sets the program counter and registers, and then
 * calls step(), which reaches memory through that bus. The bus logs each access with its cycle
 * stamp, so timing is checked from the log as well as from the processor's own counter. Each table
 * case builds a fresh machine, so memory, log and registers never carry over. Setup follows one
 * order: load the code first, then set registers, because loading also sets pc.
 */
#include "tests/model/cpu6502.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace model;

namespace {

// One logged bus access. For a read, value is the byte that was returned; for a write, the byte
// that was stored. The cycle is the stamp the processor passed in, kept as it came so that tests
// can check it.
struct Access {
    bool write;
    uint16_t address;
    uint8_t value;
    uint64_t cycle;
};

// A flat 64 KB memory that logs in call order. No address has side effects or write protection, so
// a write to $C060 simply lands in the array, and the log is what shows that the address was
// touched.
class RecordingBus final : public Bus {
  public:
    uint8_t read(uint16_t address, uint64_t cycle) override {
        accesses.push_back({false, address, memory[address], cycle});
        return memory[address];
    }
    // The log keeps the new value only. The byte that was there before is overwritten, so a test
    // that cares about it looks for an earlier read in the log.
    void write(uint16_t address, uint8_t value, uint64_t cycle) override {
        accesses.push_back({true, address, value, cycle});
        memory[address] = value;
    }
    // Zeroed at the start, so bytes a test does not set read as 0. Tests fill this array directly
    // instead of calling write(), which keeps their setup out of the log. A 16-bit address cannot
    // index past its 0x10000 entries.
    std::array<uint8_t, 0x10000> memory{};
    std::vector<Access> accesses;
};

// One processor with its memory; code goes at `at`.
struct Machine {
    // The constructor hands bus to cpu, and members are initialised in the order they are
    // declared, so bus has to stay declared above cpu.
    explicit Machine(CpuTiming timing) : cpu(bus, timing) {}
    // Also points pc at the first byte, so anything that replaces the registers as a whole
    // afterwards has to set pc again, as the Operations test does.
    void load(uint16_t at, const std::vector<uint8_t>& code) {
        for (size_t i = 0; i < code.size(); ++i) {
            // The cast wraps the address at 64 KB: code loaded at $FFFF would continue at $0000
            // instead of running off the array.
            bus.memory[static_cast<uint16_t>(at + i)] = code[i];
        }
        cpu.registers.pc = at;
    }
    RecordingBus bus;
    Cpu6502 cpu;
};

const char* nameOf(CpuTiming timing) {
    return timing == CpuTiming::Nmos6502 ? "6502" : "65C02";
}

// Tests loop over this list to run a case on both processors; a timing added here also needs a
// branch in nameOf and in the two-way choices of expected values.
constexpr CpuTiming kTimings[] = {CpuTiming::Nmos6502, CpuTiming::Cmos65C02};

}  // namespace

// The counts of the NMOS and 65C02 data sheets; 0 where the processor does
// not have the instruction. Zero page $10 points at $1234 and $20 at $12FF,
// so that Y = 1 crosses a page from the second.
TEST(Cpu6502, CycleCounts) {
    // The fields with defaults come last, so a row names only what it needs, in the order x, y, p,
    // at. The row ending in 4, 4, 0, 1 expects 4 cycles on both processors with X = 0 and Y = 1.
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        int nmos;
        int cmos;
        uint8_t x = 0;
        uint8_t y = 0;
        // With Z and C clear, BNE is taken and BEQ is not; the BCS row has to pass kFlagCarry to
        // make its branch taken.
        uint8_t p = kFlagUnused;
        // Branch rows move the code so that the target falls on another page. From $02F0 the next
        // opcode is at $02F2, and an offset of $10 gives $0302, which costs a fourth cycle. From
        // $0300 the offset $EE is -18, so $0302 becomes $02F0.
        uint16_t at = 0x0200;
    };
    // Decimal mode for the last rows: it costs the 65C02 one cycle more in ADC and SBC and the
    // 6502 nothing, hence 2 against 3 for ADC #.
    const uint8_t d = kFlagUnused | kFlagDecimal;
    // Rows marked as crossing use a base of $12FF with an index of 1, giving $1300; their
    // neighbours start from $1234 and stay on the page. Shifts with abs,X show why both are
    // needed: ASL takes 6 cycles on the 65C02 without a crossing and 7 with one, while the 6502
    // takes 7 either way. INC and DEC take 7 on both.
    const Case cases[] = {
        {"LDA #", {0xA9, 0x01}, 2, 2},
        {"LDA zp", {0xA5, 0x10}, 3, 3},
        {"LDA zp,X", {0xB5, 0x10}, 4, 4, 1},
        {"LDA abs", {0xAD, 0x34, 0x12}, 4, 4},
        {"LDA abs,X", {0xBD, 0x34, 0x12}, 4, 4, 1},
        {"LDA abs,X crossing", {0xBD, 0xFF, 0x12}, 5, 5, 1},
        {"LDA abs,Y crossing", {0xB9, 0xFF, 0x12}, 5, 5, 0, 1},
        {"LDA (zp,X)", {0xA1, 0x0E}, 6, 6, 2},
        {"LDA (zp),Y", {0xB1, 0x10}, 5, 5, 0, 1},
        {"LDA (zp),Y crossing", {0xB1, 0x20}, 6, 6, 0, 1},
        {"LDA (zp)", {0xB2, 0x10}, 0, 5},
        {"LDX zp,Y", {0xB6, 0x10}, 4, 4, 0, 1},
        {"LDX abs,Y crossing", {0xBE, 0xFF, 0x12}, 5, 5, 0, 1},
        {"LDY abs,X crossing", {0xBC, 0xFF, 0x12}, 5, 5, 1},
        {"EOR abs,Y", {0x59, 0x34, 0x12}, 4, 4, 0, 1},
        {"CMP abs,X crossing", {0xDD, 0xFF, 0x12}, 5, 5, 1},
        {"CPX #", {0xE0, 0x01}, 2, 2},
        {"CPY abs", {0xCC, 0x34, 0x12}, 4, 4},
        {"STA zp", {0x85, 0x10}, 3, 3},
        {"STA abs", {0x8D, 0x34, 0x12}, 4, 4},
        {"STA abs,X", {0x9D, 0x34, 0x12}, 5, 5, 1},
        {"STA abs,Y", {0x99, 0x34, 0x12}, 5, 5, 0, 1},
        {"STA (zp,X)", {0x81, 0x10}, 6, 6},
        {"STA (zp),Y", {0x91, 0x10}, 6, 6, 0, 1},
        {"STA (zp)", {0x92, 0x10}, 0, 5},
        {"STX zp,Y", {0x96, 0x10}, 4, 4, 0, 1},
        {"STY abs", {0x8C, 0x34, 0x12}, 4, 4},
        {"STZ zp", {0x64, 0x10}, 0, 3},
        {"STZ zp,X", {0x74, 0x10}, 0, 4, 1},
        {"STZ abs", {0x9C, 0x34, 0x12}, 0, 4},
        {"STZ abs,X", {0x9E, 0x34, 0x12}, 0, 5, 1},
        {"BIT zp", {0x24, 0x10}, 3, 3},
        {"BIT abs", {0x2C, 0x34, 0x12}, 4, 4},
        {"BIT #", {0x89, 0x01}, 0, 2},
        {"BIT zp,X", {0x34, 0x10}, 0, 4, 1},
        {"BIT abs,X crossing", {0x3C, 0xFF, 0x12}, 0, 5, 1},
        {"ASL A", {0x0A}, 2, 2},
        {"ASL zp", {0x06, 0x10}, 5, 5},
        {"ASL zp,X", {0x16, 0x10}, 6, 6, 1},
        {"ASL abs", {0x0E, 0x34, 0x12}, 6, 6},
        {"ASL abs,X", {0x1E, 0x34, 0x12}, 7, 6, 1},
        {"ASL abs,X crossing", {0x1E, 0xFF, 0x12}, 7, 7, 1},
        {"LSR abs,X", {0x5E, 0x34, 0x12}, 7, 6, 1},
        {"ROL abs,X", {0x3E, 0x34, 0x12}, 7, 6, 1},
        {"ROR abs,X", {0x7E, 0x34, 0x12}, 7, 6, 1},
        {"INC abs,X", {0xFE, 0x34, 0x12}, 7, 7, 1},
        {"DEC abs,X", {0xDE, 0x34, 0x12}, 7, 7, 1},
        {"INC zp", {0xE6, 0x10}, 5, 5},
        {"DEC zp,X", {0xD6, 0x10}, 6, 6, 1},
        {"INC A", {0x1A}, 0, 2},
        {"DEC A", {0x3A}, 0, 2},
        {"TSB zp", {0x04, 0x10}, 0, 5},
        {"TSB abs", {0x0C, 0x34, 0x12}, 0, 6},
        {"TRB zp", {0x14, 0x10}, 0, 5},
        {"TRB abs", {0x1C, 0x34, 0x12}, 0, 6},
        {"JMP abs", {0x4C, 0x34, 0x12}, 3, 3},
        {"JMP (abs)", {0x6C, 0x34, 0x12}, 5, 6},
        {"JMP (abs) at a page's end", {0x6C, 0xFF, 0x12}, 5, 6},
        {"JMP (abs,X)", {0x7C, 0x34, 0x12}, 0, 6, 1},
        {"JSR", {0x20, 0x34, 0x12}, 6, 6},
        {"RTS", {0x60}, 6, 6},
        {"RTI", {0x40}, 6, 6},
        {"BRK", {0x00, 0x00}, 7, 7},
        {"PHA", {0x48}, 3, 3},
        {"PHP", {0x08}, 3, 3},
        {"PLA", {0x68}, 4, 4},
        {"PLP", {0x28}, 4, 4},
        {"PHX", {0xDA}, 0, 3},
        {"PHY", {0x5A}, 0, 3},
        {"PLX", {0xFA}, 0, 4},
        {"PLY", {0x7A}, 0, 4},
        {"NOP", {0xEA}, 2, 2},
        {"TXS", {0x9A}, 2, 2},
        {"DEY", {0x88}, 2, 2},
        {"SED", {0xF8}, 2, 2},
        {"BEQ not taken", {0xF0, 0x10}, 2, 2},
        {"BNE taken", {0xD0, 0x10}, 3, 3},
        {"BNE taken, crossing forward", {0xD0, 0x10}, 4, 4, 0, 0, kFlagUnused, 0x02F0},
        {"BNE taken, crossing backward", {0xD0, 0xEE}, 4, 4, 0, 0, kFlagUnused, 0x0300},
        // The page is that of the next opcode: here $0300, left for $02FE.
        {"BCS back to itself", {0xB0, 0xFE}, 4, 4, 0, 0, kFlagUnused | kFlagCarry, 0x02FE},
        {"BRA", {0x80, 0x10}, 0, 3},
        {"BRA crossing", {0x80, 0x10}, 0, 4, 0, 0, kFlagUnused, 0x02F0},
        {"ADC # binary", {0x69, 0x01}, 2, 2},
        {"ADC # decimal", {0x69, 0x01}, 2, 3, 0, 0, d},
        {"SBC zp decimal", {0xE5, 0x10}, 3, 4, 0, 0, d},
        {"ADC (zp),Y crossing decimal", {0x71, 0x20}, 6, 7, 0, 1, d},
    };
    for (const Case& c : cases) {
        for (const CpuTiming timing : kTimings) {
            const int expected = timing == CpuTiming::Nmos6502 ? c.nmos : c.cmos;
            SCOPED_TRACE(std::string(c.name) + " on the " + nameOf(timing));
            Machine m(timing);
            // Two little-endian pointers, low byte first. The (zp,X) load reaches the first as $0E
            // + 2 = $10. The same bytes also serve as plain operands for the zero-page rows.
            m.bus.memory[0x10] = 0x34;
            m.bus.memory[0x11] = 0x12;
            m.bus.memory[0x20] = 0xFF;
            m.bus.memory[0x21] = 0x12;
            m.load(c.at, c.code);
            m.cpu.registers.x = c.x;
            m.cpu.registers.y = c.y;
            m.cpu.registers.p = c.p;
            // Starting from a count other than 0 shows that the accesses are stamped from the
            // running counter and not from the start of the instruction.
            m.cpu.cycle = 1000;
            const StepResult result = m.cpu.step();
            // An opcode the processor lacks must be reported and leave pc on the opcode itself. No
            // cycle count is defined for it here, so the remaining checks are skipped.
            if (expected == 0) {
                EXPECT_EQ(result, StepResult::UnusedOpcode);
                EXPECT_EQ(m.cpu.registers.pc, c.at);
                continue;
            }
            // A failed ASSERT leaves the whole test function, so the rows after it are not run; a
            // failed EXPECT lets the loop go on.
            ASSERT_EQ(result, StepResult::Executed);
            EXPECT_EQ(m.cpu.cycle - 1000, static_cast<uint64_t>(expected));
            // Every cycle is one bus access, in order.
            ASSERT_EQ(m.bus.accesses.size(), static_cast<size_t>(expected));
            // The first access carries the starting count and the last carries start + expected -
            // 1. A 4-cycle LDA abs is stamped 1000, 1001, 1002 and 1003 and leaves the counter at
            // 1004.
            for (size_t i = 0; i < m.bus.accesses.size(); ++i) {
                EXPECT_EQ(m.bus.accesses[i].cycle, 1000 + i);
            }
        }
    }
}

// Tries all 256 opcode values and counts those that execute, so an opcode that is added or dropped
// changes the total.
TEST(Cpu6502, DocumentedOpcodesOnly) {
    for (const CpuTiming timing : kTimings) {
        int executed = 0;
        for (int opcode = 0; opcode < 256; ++opcode) {
            Machine m(timing);
            // Two operand bytes follow every opcode, enough for a three-byte instruction; shorter
            // ones leave them unread or read them as the next byte. A new machine each time keeps
            // a jump or a stack change from affecting the next opcode.
            m.load(0x0200, {static_cast<uint8_t>(opcode), 0x10, 0x02});
            // The comparison is a bool, which adds 1 for an executed opcode and 0 otherwise.
            executed += m.cpu.step() == StepResult::Executed;
        }
        // 151 on the NMOS 6502; 27 more on the 65C02 (without the bit
        // instructions of Rockwell's and WDC's parts).
        EXPECT_EQ(executed, timing == CpuTiming::Nmos6502 ? 151 : 178) << nameOf(timing);
    }
}

// Which address each cycle touches, where soft switches would see it.
TEST(Cpu6502, BusCyclesOfAccesses) {
    // The list position is the cycle: entry 0 is the opcode fetch. For reads the value column
    // holds 0 as a filler and is not compared.
    struct Expected {
        bool write;
        uint16_t address;
        int value;  // for writes
    };
    // Unlike in the other tables, a case belongs to one processor, because the two differ in the
    // extra accesses and not just in how many there are.
    struct Case {
        const char* name;
        CpuTiming timing;
        std::vector<uint8_t> code;
        uint8_t x;
        std::vector<Expected> accesses;
        uint16_t at = 0x0300;
    };
    const CpuTiming nmos = CpuTiming::Nmos6502;
    const CpuTiming cmos = CpuTiming::Cmos65C02;
    // The unfixed address is the sum without the carry into the high byte: $C0FF + $61 is $C160,
    // but the 6502 first reads $C060. STA to $C08D + $60 = $C0ED crosses nothing and still spends
    // that read. In the zero page $F0 + $20 wraps to $10. The branch goes from $02F2 to $0302 and
    // reads $0202 on the way. JSR pushes $0302 high byte first, and fetches its own last byte only
    // after both pushes.
    const Case cases[] = {
        {"LDA $C060 reads the input on its 4th cycle",
         nmos,
         {0xAD, 0x60, 0xC0},
         0,
         {{false, 0x0300, 0}, {false, 0x0301, 0}, {false, 0x0302, 0}, {false, 0xC060, 0}}},
        {"STA $C060 writes on its last cycle",
         cmos,
         {0x8D, 0x60, 0xC0},
         0,
         {{false, 0x0300, 0}, {false, 0x0301, 0}, {false, 0x0302, 0}, {true, 0xC060, 0x5A}}},
        {"LDA abs,X crossing reads the unfixed address first on the 6502",
         nmos,
         {0xBD, 0xFF, 0xC0},
         0x61,
         {{false, 0x0300, 0},
          {false, 0x0301, 0},
          {false, 0x0302, 0},
          {false, 0xC060, 0},
          {false, 0xC160, 0}}},
        {"... and its last operand byte on the 65C02",
         cmos,
         {0xBD, 0xFF, 0xC0},
         0x61,
         {{false, 0x0300, 0},
          {false, 0x0301, 0},
          {false, 0x0302, 0},
          {false, 0x0302, 0},
          {false, 0xC160, 0}}},
        {"STA abs,X reads its address before writing on the 6502",
         nmos,
         {0x9D, 0x8D, 0xC0},
         0x60,
         {{false, 0x0300, 0},
          {false, 0x0301, 0},
          {false, 0x0302, 0},
          {false, 0xC0ED, 0},
          {true, 0xC0ED, 0x5A}}},
        {"... and its last operand byte on the 65C02",
         cmos,
         {0x9D, 0x8D, 0xC0},
         0x60,
         {{false, 0x0300, 0},
          {false, 0x0301, 0},
          {false, 0x0302, 0},
          {false, 0x0302, 0},
          {true, 0xC0ED, 0x5A}}},
        {"INC zp writes the old value, then the new, on the 6502",
         nmos,
         {0xE6, 0x10},
         0,
         {{false, 0x0300, 0},
          {false, 0x0301, 0},
          {false, 0x0010, 0},
          {true, 0x0010, 0x07},
          {true, 0x0010, 0x08}}},
        {"... and reads twice on the 65C02",
         cmos,
         {0xE6, 0x10},
         0,
         {{false, 0x0300, 0},
          {false, 0x0301, 0},
          {false, 0x0010, 0},
          {false, 0x0010, 0},
          {true, 0x0010, 0x08}}},
        {"ASL abs,X reads its address first on the 6502",
         nmos,
         {0x1E, 0x0F, 0x00},
         1,
         {{false, 0x0300, 0},
          {false, 0x0301, 0},
          {false, 0x0302, 0},
          {false, 0x0010, 0},
          {false, 0x0010, 0},
          {true, 0x0010, 0x07},
          {true, 0x0010, 0x0E}}},
        {"... and not on the 65C02",
         cmos,
         {0x1E, 0x0F, 0x00},
         1,
         {{false, 0x0300, 0},
          {false, 0x0301, 0},
          {false, 0x0302, 0},
          {false, 0x0010, 0},
          {false, 0x0010, 0},
          {true, 0x0010, 0x0E}}},
        {"LDA zp,X reads the unindexed address",
         nmos,
         {0xB5, 0xF0},
         0x20,
         {{false, 0x0300, 0}, {false, 0x0301, 0}, {false, 0x00F0, 0}, {false, 0x0010, 0}}},
        {"JSR pushes the address of its last byte",
         nmos,
         {0x20, 0x34, 0x12},
         0,
         {{false, 0x0300, 0},
          {false, 0x0301, 0},
          {false, 0x01F0, 0},
          {true, 0x01F0, 0x03},
          {true, 0x01EF, 0x02},
          {false, 0x0302, 0}}},
        {"a taken branch reads the next opcode, then the unfixed address when crossing",
         nmos,
         {0xD0, 0x10},
         0,
         {{false, 0x02F0, 0}, {false, 0x02F1, 0}, {false, 0x02F2, 0}, {false, 0x0202, 0}},
         0x02F0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(c.timing);
        m.load(c.at, c.code);
        // The old value for the read-modify-write cases: INC turns 7 into 8 and ASL turns it into
        // $0E, so the log tells a write of the old value from a write of the new one.
        m.bus.memory[0x10] = 0x07;
        // The byte the STA cases must put on the bus; a value other than 0 keeps it distinct from
        // untouched memory.
        m.cpu.registers.a = 0x5A;
        m.cpu.registers.x = c.x;
        // Fixes where the stack accesses appear: the first push goes to $01F0 and the second to
        // $01EF.
        m.cpu.registers.s = 0xF0;
        m.cpu.cycle = 5000;
        ASSERT_EQ(m.cpu.step(), StepResult::Executed);
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(m.bus.accesses.size(), c.accesses.size());
        for (size_t i = 0; i < c.accesses.size(); ++i) {
            SCOPED_TRACE("cycle " + std::to_string(i + 1));
            const Access& got = m.bus.accesses[i];
            EXPECT_EQ(got.write, c.accesses[i].write);
            EXPECT_EQ(got.address, c.accesses[i].address);
            EXPECT_EQ(got.cycle, 5000 + i);
            if (got.write) {
                EXPECT_EQ(got.value, c.accesses[i].value);
            }
        }
    }
}

// What instructions do to registers, flags and memory, where an error would
// only show as a loader that fails for no clear reason.
TEST(Cpu6502, Operations) {
    // Used in both directions: bytes to place in memory before the run, and bytes to find there
    // after it.
    struct Byte {
        uint16_t address;
        uint8_t value;
    };
    // Holds the whole state before and after, so a register or flag that should stay untouched is
    // checked too. Memory is compared only at the addresses listed in expected.
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // at $0200, run until pc leaves it
        // Its pc is ignored and replaced by $0200, which is why the table gives 0 there.
        Registers before;
        std::vector<Byte> memory;
        Registers after;  // s is checked too
        std::vector<Byte> expected;
        // A single trailing false leaves out the 6502, for instructions only the 65C02 has; true,
        // false leaves out the 65C02. Cases where the two processors differ come as a pair, one
        // for each.
        bool nmos = true;
        bool cmos = true;
    };
    // Part of every expected P, because P is compared as a whole byte.
    constexpr uint8_t u = kFlagUnused;
    constexpr uint8_t C = kFlagCarry, Z = kFlagZero, I = kFlagInterrupt, D = kFlagDecimal;
    constexpr uint8_t V = kFlagOverflow, N = kFlagNegative;
    // The parameter order is not that of Registers: s comes last so that it can default to $F0,
    // while the struct takes it before p and pc.
    const auto regs = [](uint8_t a, uint8_t x, uint8_t y, uint8_t p, uint16_t pc,
                         uint8_t s = 0xF0) { return Registers{a, x, y, s, p, pc}; };
    // ADC of $50 and $50 gives $A0, two positives with a negative result, so N and V are set and C
    // is not. In the PHP case P is $21 and is pushed as $31, with the break bit; A = $FF is then
    // pushed and pulled into P, which becomes $EF without that bit. BRK at $0200 pushes $0202, two
    // past its opcode, then P, taking s from $F0 to $ED. RTI goes to the pulled $1234 itself,
    // where RTS adds 1.
    const Case cases[] = {
        {"ADC overflows into the sign",
         {0x69, 0x50},
         regs(0x50, 0, 0, u, 0),
         {},
         regs(0xA0, 0, 0, u | N | V, 0x0202),
         {}},
        {"ADC carries out",
         {0x69, 0x01},
         regs(0xFF, 0, 0, u, 0),
         {},
         regs(0x00, 0, 0, u | Z | C, 0x0202),
         {}},
        {"ADC adds the carry",
         {0x69, 0x01},
         regs(0x01, 0, 0, u | C, 0),
         {},
         regs(0x03, 0, 0, u, 0x0202),
         {}},
        {"SBC overflows",
         {0xE9, 0xB0},
         regs(0x50, 0, 0, u | C, 0),
         {},
         regs(0xA0, 0, 0, u | N | V, 0x0202),
         {}},
        {"SBC borrows",
         {0xE9, 0x00},
         regs(0x00, 0, 0, u, 0),
         {},
         regs(0xFF, 0, 0, u | N, 0x0202),
         {}},
        {"CMP less", {0xC9, 0x41}, regs(0x40, 0, 0, u, 0), {}, regs(0x40, 0, 0, u | N, 0x0202), {}},
        {"CPX equal",
         {0xE0, 0x40},
         regs(0, 0x40, 0, u, 0),
         {},
         regs(0, 0x40, 0, u | Z | C, 0x0202),
         {}},
        {"CPY greater",
         {0xC0, 0x10},
         regs(0, 0, 0x50, u, 0),
         {},
         regs(0, 0, 0x50, u | C, 0x0202),
         {}},
        {"ASL A", {0x0A}, regs(0x81, 0, 0, u, 0), {}, regs(0x02, 0, 0, u | C, 0x0201), {}},
        {"LSR A", {0x4A}, regs(0x01, 0, 0, u | N, 0), {}, regs(0x00, 0, 0, u | Z | C, 0x0201), {}},
        {"ROL A through the carry",
         {0x2A},
         regs(0x80, 0, 0, u | C, 0),
         {},
         regs(0x01, 0, 0, u | C, 0x0201),
         {}},
        {"ROR zp through the carry",
         {0x66, 0x10},
         regs(0, 0, 0, u | C, 0),
         {{0x10, 0x01}},
         regs(0, 0, 0, u | C | N, 0x0202),
         {{0x10, 0x80}}},
        {"BIT takes N and V from memory",
         {0x24, 0x10},
         regs(0x01, 0, 0, u, 0),
         {{0x10, 0xC0}},
         regs(0x01, 0, 0, u | N | V | Z, 0x0202),
         {}},
        {"BIT # changes Z alone",
         {0x89, 0xC0},
         regs(0x01, 0, 0, u | V, 0),
         {},
         regs(0x01, 0, 0, u | V | Z, 0x0202),
         {},
         false},
        {"INC zp wraps",
         {0xE6, 0x10},
         regs(0, 0, 0, u, 0),
         {{0x10, 0xFF}},
         regs(0, 0, 0, u | Z, 0x0202),
         {{0x10, 0x00}}},
        {"DEC abs,X wraps",
         {0xDE, 0x00, 0x30},
         regs(0, 2, 0, u, 0),
         {{0x3002, 0x00}},
         regs(0, 2, 0, u | N, 0x0203),
         {{0x3002, 0xFF}}},
        {"INC A", {0x1A}, regs(0x7F, 0, 0, u, 0), {}, regs(0x80, 0, 0, u | N, 0x0201), {}, false},
        {"TSB sets bits, Z from A AND memory",
         {0x04, 0x10},
         regs(0x0F, 0, 0, u, 0),
         {{0x10, 0x30}},
         regs(0x0F, 0, 0, u | Z, 0x0202),
         {{0x10, 0x3F}},
         false},
        {"TRB clears bits",
         {0x14, 0x10},
         regs(0x30, 0, 0, u | Z, 0),
         {{0x10, 0x3F}},
         regs(0x30, 0, 0, u, 0x0202),
         {{0x10, 0x0F}},
         false},
        {"STZ abs,X",
         {0x9E, 0x00, 0x30},
         regs(0x55, 1, 0, u, 0),
         {{0x3001, 0x77}},
         regs(0x55, 1, 0, u, 0x0203),
         {{0x3001, 0x00}},
         false},
        {"zp,X wraps in the zero page",
         {0xB5, 0xF0},
         regs(0, 0x20, 0, u, 0),
         {{0x10, 0x42}},
         regs(0x42, 0x20, 0, u, 0x0202),
         {}},
        {"(zp,X) takes the pointer's high byte from $00",
         {0xA1, 0xFF},
         regs(0, 0, 0, u, 0),
         {{0xFF, 0x34}, {0x00, 0x12}, {0x1234, 0x99}},
         regs(0x99, 0, 0, u | N, 0x0202),
         {}},
        {"(zp),Y adds Y to the pointer",
         {0xB1, 0x10},
         regs(0, 0, 0x10, u, 0),
         {{0x10, 0xF8}, {0x11, 0x12}, {0x1308, 0x01}},
         regs(0x01, 0, 0x10, u, 0x0202),
         {}},
        {"(zp)",
         {0xB2, 0x10},
         regs(0, 0, 0, u, 0),
         {{0x10, 0x00}, {0x11, 0x13}, {0x1300, 0x05}},
         regs(0x05, 0, 0, u, 0x0202),
         {},
         false},
        {"JMP ($12FF) takes the high byte from $1200 on the 6502",
         {0x6C, 0xFF, 0x12},
         regs(0, 0, 0, u, 0),
         {{0x12FF, 0x34}, {0x1200, 0x56}, {0x1300, 0x78}},
         regs(0, 0, 0, u, 0x5634),
         {},
         true,
         false},
        {"... and from $1300 on the 65C02",
         {0x6C, 0xFF, 0x12},
         regs(0, 0, 0, u, 0),
         {{0x12FF, 0x34}, {0x1200, 0x56}, {0x1300, 0x78}},
         regs(0, 0, 0, u, 0x7834),
         {},
         false},
        {"JMP (abs,X)",
         {0x7C, 0x00, 0x30},
         regs(0, 4, 0, u, 0),
         {{0x3004, 0x21}, {0x3005, 0x43}},
         regs(0, 4, 0, u, 0x4321),
         {},
         false},
        {"JSR and RTS",
         {0x20, 0x06, 0x02, 0x4C, 0x00, 0x40, 0x60},
         regs(0, 0, 0, u, 0),
         {},
         regs(0, 0, 0, u, 0x4000),
         {{0x01F0, 0x02}, {0x01EF, 0x02}}},
        {"PHP pushes the break bit; PLP drops it",
         {0x08, 0xA9, 0xFF, 0x48, 0x28},
         regs(0, 0, 0, u | C, 0),
         {},
         regs(0xFF, 0, 0, 0xEF, 0x0205, 0xEF),
         {{0x01F0, 0x31}}},
        {"PLA sets N and Z",
         {0x68},
         regs(0x55, 0, 0, u, 0),
         {{0x01F1, 0x00}},
         regs(0x00, 0, 0, u | Z, 0x0201, 0xF1),
         {}},
        {"PHX and PLY",
         {0xDA, 0x7A},
         regs(0, 0x80, 0, u, 0),
         {},
         regs(0, 0x80, 0x80, u | N, 0x0202),
         {},
         false},
        {"TXS leaves the flags; TSX sets them",
         {0x9A, 0xBA},
         regs(0, 0x00, 0, u, 0),
         {},
         regs(0, 0x00, 0, u | Z, 0x0202, 0x00),
         {}},
        {"BRK on the 6502 keeps D",
         {0x00, 0xEA},
         regs(0, 0, 0, u | D, 0),
         {{0xFFFE, 0x00}, {0xFFFF, 0x30}},
         regs(0, 0, 0, u | D | I, 0x3000, 0xED),
         {{0x01F0, 0x02}, {0x01EF, 0x02}, {0x01EE, u | D | kFlagBreak}},
         true,
         false},
        {"BRK on the 65C02 clears it",
         {0x00, 0xEA},
         regs(0, 0, 0, u | D, 0),
         {{0xFFFE, 0x00}, {0xFFFF, 0x30}},
         regs(0, 0, 0, u | I, 0x3000, 0xED),
         {{0x01EE, u | D | kFlagBreak}},
         false},
        {"RTI pulls P, then pc",
         {0x40},
         regs(0, 0, 0, u, 0, 0xED),
         {{0x01EE, 0xFF}, {0x01EF, 0x34}, {0x01F0, 0x12}},
         regs(0, 0, 0, 0xEF, 0x1234, 0xF0),
         {}},
    };
    for (const Case& c : cases) {
        for (const CpuTiming timing : kTimings) {
            if (!(timing == CpuTiming::Nmos6502 ? c.nmos : c.cmos)) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + " on the " + nameOf(timing));
            Machine m(timing);
            for (const Byte& byte : c.memory) {
                // Memory goes in before the code, so where the two overlapped the code would win.
                m.bus.memory[byte.address] = byte.value;
            }
            m.load(0x0200, c.code);
            Registers before = c.before;
            // The registers are replaced as a whole on the next line, which would otherwise undo
            // the pc that load set.
            before.pc = 0x0200;
            m.cpu.registers = before;
            // Runs until pc leaves the loaded bytes, so one instruction or several need no step
            // count. In the JSR case, pc goes from $0200 to the RTS at $0206, back to $0203, and
            // the JMP there leaves for $4000. A case whose code never leaves its own bytes would
            // loop forever.
            while (m.cpu.registers.pc >= 0x0200 && m.cpu.registers.pc < 0x0200 + c.code.size()) {
                // An opcode that is not executed leaves pc where it is, so without this stop the
                // loop would not end.
                ASSERT_EQ(m.cpu.step(), StepResult::Executed);
            }
            const Registers& r = m.cpu.registers;
            EXPECT_EQ(r.a, c.after.a);
            EXPECT_EQ(r.x, c.after.x);
            EXPECT_EQ(r.y, c.after.y);
            EXPECT_EQ(r.p, c.after.p);
            EXPECT_EQ(r.s, c.after.s);
            EXPECT_EQ(r.pc, c.after.pc);
            for (const Byte& byte : c.expected) {
                // The failure message shows the address in decimal: $3002 appears as 12290.
                EXPECT_EQ(m.bus.memory[byte.address], byte.value) << "at " << byte.address;
            }
        }
    }
}

// Decimal mode on valid BCD, where both processors give the same digits and
// differ in N and Z: the NMOS 6502 takes Z from the binary sum and N from
// the sum before the high digit's correction.
TEST(Cpu6502, DecimalMode) {
    // Digits, carry and overflow are expected to be the same on both processors, so they have one
    // column each; N and Z have one for each processor.
    struct Case {
        uint8_t opcode;  // ADC # or SBC #
        uint8_t a;
        uint8_t operand;
        // For SBC a set carry means no borrow: $32 - $02 with it clear gives $29, one less than
        // $30.
        bool carryIn;
        uint8_t result;
        bool carry;
        bool overflow;
        uint8_t nmosNZ;
        uint8_t cmosNZ;
    };
    constexpr uint8_t ADC = 0x69, SBC = 0xE9;
    constexpr uint8_t Z = kFlagZero, N = kFlagNegative;
    // $58 + $46 + 1 is 105, so A is $05 with carry. Before the high digit is corrected the sum is
    // $A5, which sets N on the 6502, while the 65C02 takes N from $05. $99 + $01 gives $00: the
    // 65C02 sets Z, but the binary sum $9A is not zero, so the 6502 does not. $00 - $21 gives $79
    // with a borrow; the binary difference $DF sets N on the 6502 alone.
    const Case cases[] = {
        {ADC, 0x12, 0x34, false, 0x46, false, false, 0, 0},
        {ADC, 0x58, 0x46, true, 0x05, true, true, N, 0},
        {ADC, 0x99, 0x01, false, 0x00, true, false, N, Z},
        {ADC, 0x79, 0x00, true, 0x80, false, true, N, N},
        {ADC, 0x50, 0x50, false, 0x00, true, true, N, Z},
        {SBC, 0x46, 0x12, true, 0x34, true, false, 0, 0},
        {SBC, 0x40, 0x13, true, 0x27, true, false, 0, 0},
        {SBC, 0x32, 0x02, false, 0x29, true, false, 0, 0},
        {SBC, 0x00, 0x01, true, 0x99, false, false, N, N},
        {SBC, 0x00, 0x21, true, 0x79, false, false, N, 0},
        {SBC, 0x21, 0x21, true, 0x00, true, false, Z, Z},
    };
    for (const Case& c : cases) {
        for (const CpuTiming timing : kTimings) {
            SCOPED_TRACE(std::string(c.opcode == ADC ? "ADC $" : "SBC $") + std::to_string(c.a) +
                         ", $" + std::to_string(c.operand) + " on the " + nameOf(timing));
            Machine m(timing);
            m.load(0x0200, {c.opcode, c.operand});
            m.cpu.registers.a = c.a;
            // Builds P from nothing, so N, Z and V start clear and have to be set by the
            // instruction itself when a row expects them.
            m.cpu.registers.p = kFlagUnused | kFlagDecimal | (c.carryIn ? kFlagCarry : 0);
            ASSERT_EQ(m.cpu.step(), StepResult::Executed);
            const uint8_t p = m.cpu.registers.p;
            EXPECT_EQ(m.cpu.registers.a, c.result);
            EXPECT_EQ((p & kFlagCarry) != 0, c.carry);
            EXPECT_EQ((p & kFlagOverflow) != 0, c.overflow);
            // Masks out everything but N and Z, as carry and overflow are checked above and the
            // decimal and unused bits stay set.
            EXPECT_EQ(p & (kFlagNegative | kFlagZero),
                      timing == CpuTiming::Nmos6502 ? c.nmosNZ : c.cmosNZ);
        }
    }
}

// Checks a return made by calling the processor directly, for a subroutine whose work is done
// outside the emulated code. No RTS is loaded at $FDED, so the return must come from the call
// alone.
TEST(Cpu6502, ReturnFromSubroutineTakesAnRtsCycles) {
    Machine m(CpuTiming::Nmos6502);
    m.load(0x0200, {0x20, 0xED, 0xFD});  // JSR $FDED
    ASSERT_EQ(m.cpu.step(), StepResult::Executed);
    // Confirms that the JSR arrived and left its return address on the stack, which the call below
    // depends on.
    ASSERT_EQ(m.cpu.registers.pc, 0xFDED);
    // Taken after the JSR, so that its own 6 cycles are not counted with the return's.
    const uint64_t before = m.cpu.cycle;
    m.cpu.returnFromSubroutine();
    EXPECT_EQ(m.cpu.cycle - before, 6u);
    // JSR pushed $0202, the address of its last byte, and the return adds 1 to reach the next
    // instruction.
    EXPECT_EQ(m.cpu.registers.pc, 0x0203);
    // Both bytes the JSR pushed have been pulled again, which brings the stack pointer back to the
    // value it had on the new machine.
    EXPECT_EQ(m.cpu.registers.s, 0xFF);
}
