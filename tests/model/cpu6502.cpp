// The instruction set and cycle counts follow the MOS MCS6500 programming
// manual's tables for the NMOS 6502 (with its cycle-by-cycle bus activity
// from the hardware manual's appendix), and the Rockwell R65C02 / WDC W65C02S
// data sheets' tables for the 65C02 without the Rockwell bit instructions
// (RMB, SMB, BBR, BBS), which the enhanced IIe's 65C02 lacks.
//
// Every cycle is one bus access, so an instruction's count is the number of
// accesses it makes. The dummy accesses modelled:
//   - implied and accumulator instructions read the byte after the opcode;
//   - zp,X and zp,Y read the unindexed zero-page address; (zp,X) reads the
//     pointer's unindexed address;
//   - on a page crossing of abs,X, abs,Y and (zp),Y reads, and always for
//     their writes and read-modify-writes, the NMOS 6502 reads the address
//     with the unfixed high byte; the 65C02 reads its last operand byte;
//   - read-modify-write: the NMOS 6502 writes the old value back before the
//     new one; the 65C02 reads the address a second time instead;
//   - taken branches read the next opcode, and the unfixed address when they
//     cross a page;
//   - JSR, RTS, RTI, PHA/PHP/PLA/PLP read the stack or pc as the 6502 does;
//   - the 65C02's extra cycle of JMP (abs), JMP (abs,X) reads the last
//     operand byte; its extra cycle of decimal ADC and SBC reads the next
//     opcode (a choice of this model: the data sheets give only the count).
#include "tests/model/cpu6502.h"

#include <array>
#include <initializer_list>

namespace model {

namespace {

// Turns a short list of opcodes into a 256-entry lookup table that is built at compile time, so
// step() can test membership by indexing with the opcode instead of searching. An opcode listed
// twice would simply be set twice.
constexpr std::array<bool, 256> opcodeSet(std::initializer_list<uint8_t> opcodes) {
    std::array<bool, 256> set{};
    for (const uint8_t opcode : opcodes) {
        set[opcode] = true;
    }
    return set;
}

// The 65C02's additions: BRA, PHX/PHY/PLX/PLY, STZ, TRB/TSB, INC A/DEC A,
// the (zp) mode, BIT #/zp,X/abs,X and JMP (abs,X).
constexpr std::array<bool, 256> kAddedOn65C02 = opcodeSet({
    0x80, 0xDA, 0x5A, 0xFA, 0x7A, 0x64, 0x74, 0x9C, 0x9E, 0x04, 0x0C, 0x14, 0x1C, 0x1A,
    0x3A, 0x12, 0x32, 0x52, 0x72, 0x92, 0xB2, 0xD2, 0xF2, 0x89, 0x34, 0x3C, 0x7C,
});

uint16_t word(uint8_t low, uint8_t high) {
    return static_cast<uint16_t>(low | high << 8);
}

}  // namespace

// The low byte comes first, as the 6502 stores words. It is fetched in a statement of its own
// because C++ leaves the order of evaluation of a call's arguments open, and word(fetch(),
// fetch()) could swap the bytes and the bus cycles. The other word reads here keep the same
// pattern.
uint16_t Cpu6502::fetchWord() {
    const uint8_t low = fetch();
    return word(low, fetch());
}

// S names the next free slot in page one, so the byte is written first and S moves down after.
// pull() mirrors this by moving S up before it reads.
void Cpu6502::push(uint8_t value) {
    write(0x0100 | registers.s, value);
    --registers.s;
}

uint8_t Cpu6502::pull() {
    ++registers.s;
    return read(0x0100 | registers.s);
}

// The sum is cut to 8 bits, so indexing never leaves page zero: base $F0 with index $20 gives $10,
// not $0110. The dummy read happens here, which makes zp,X one cycle longer than plain zp whatever
// the index is.
uint16_t Cpu6502::zeroPageIndexed(uint8_t index) {
    const uint8_t base = fetch();
    read(base);
    return static_cast<uint8_t>(base + index);
}

// Makes the dummy read of an indexed access. With base $12F0 and index $20 the address is $1310,
// and the NMOS 6502 first reads $1210: the old high byte with the new low byte. The choice of
// address matters when a device is attached there, since it sees this read like any other.
void Cpu6502::indexingCycle(uint16_t base, uint16_t address) {
    if (nmos()) {
        read(static_cast<uint16_t>((base & 0xFF00) | (address & 0x00FF)));
    } else {
        read(static_cast<uint16_t>(registers.pc - 1));
    }
}

// Callers pass true for alwaysExtraCycle when the instruction spends the indexing cycle even
// without a page crossing. Otherwise the XOR of the high bytes decides: $12F0 + $20 = $1310
// crosses and costs a cycle, $1200 + $20 does not. The sum wraps at 16 bits, so $FFF0 + $20 is
// $0010.
uint16_t Cpu6502::absoluteIndexed(uint8_t index, bool alwaysExtraCycle) {
    const uint16_t base = fetchWord();
    const auto address = static_cast<uint16_t>(base + index);
    if (alwaysExtraCycle || ((base ^ address) & 0xFF00) != 0) {
        indexingCycle(base, address);
    }
    return address;
}

// X is added to the pointer's address before the pointer is read, and both its bytes stay in page
// zero. With operand $FE and X = 1 the low byte comes from $FF and the high byte from $00. No
// page-crossing cycle can arise, because nothing is added to the address that was read.
uint16_t Cpu6502::indexedIndirect() {
    const uint8_t pointer = fetch();
    read(pointer);
    const auto at = static_cast<uint8_t>(pointer + registers.x);
    const uint8_t low = read(at);
    return word(low, read(static_cast<uint8_t>(at + 1)));
}

// Here Y is added after the pointer has been read, so the final address can cross a page and the
// same extra-cycle rule as in absoluteIndexed() applies. The pointer's high byte still wraps:
// operand $FF takes it from $00.
uint16_t Cpu6502::indirectIndexed(bool alwaysExtraCycle) {
    const uint8_t pointer = fetch();
    const uint8_t low = read(pointer);
    const uint16_t base = word(low, read(static_cast<uint8_t>(pointer + 1)));
    const auto address = static_cast<uint16_t>(base + registers.y);
    if (alwaysExtraCycle || ((base ^ address) & 0xFF00) != 0) {
        indexingCycle(base, address);
    }
    return address;
}

uint16_t Cpu6502::zeroPageIndirect() {
    const uint8_t pointer = fetch();
    const uint8_t low = read(pointer);
    return word(low, read(static_cast<uint8_t>(pointer + 1)));
}

void Cpu6502::setFlag(uint8_t flag, bool on) {
    registers.p = static_cast<uint8_t>(on ? registers.p | flag : registers.p & ~flag);
}

void Cpu6502::setNZ(uint8_t value) {
    setFlag(kFlagZero, value == 0);
    setFlag(kFlagNegative, (value & 0x80) != 0);
}

// Decimal mode as the NMOS 6502 and the 65C02 compute it, for valid and
// invalid BCD alike: the NMOS 6502 sets N and V from the sum before the high
// digit's correction and Z from the binary sum; the 65C02 sets N and Z from
// the result and takes one cycle more.
void Cpu6502::adc(uint8_t value) {
    const int a = registers.a;
    const int carry = registers.p & kFlagCarry;
    const int binary = a + value + carry;
    if ((registers.p & kFlagDecimal) == 0) {
        // Overflow means that both operands have the same sign and the result has the other one.
        // $50 + $50 = $A0 sets V and leaves C clear; $FF + $01 = $100 does the reverse.
        setFlag(kFlagOverflow, ((a ^ binary) & (value ^ binary) & 0x80) != 0);
        setFlag(kFlagCarry, binary > 0xFF);
        registers.a = static_cast<uint8_t>(binary);
        setNZ(registers.a);
        return;
    }
    // The low digits are added on their own, and a sum of ten or more is corrected and passes one
    // carry of $10 upward. For $19 + $28: 9 + 8 = 17, which becomes 7 + $10, and the high digits
    // $10 + $20 bring the sum to $47.
    int low = (a & 0x0F) + (value & 0x0F) + carry;
    if (low >= 0x0A) {
        low = ((low + 0x06) & 0x0F) + 0x10;
    }
    int sum = (a & 0xF0) + (value & 0xF0) + low;
    // V needs the high digits as signed values, which sum no longer holds. $50 + $40 gives 80 + 64
    // = 144, above 127, so V is set. This has to be worked out before sum gets its high-digit
    // correction.
    const int signedSum = static_cast<int8_t>(a & 0xF0) + static_cast<int8_t>(value & 0xF0) + low;
    setFlag(kFlagOverflow, signedSum < -128 || signedSum > 127);
    setFlag(kFlagNegative, (sum & 0x80) != 0);
    // Adding $60 carries a high digit of ten or more out of the byte. For $58 + $67 the sum is $C5
    // at this point and becomes $125, leaving $25 in A and the carry set, as 58 + 67 = 125
    // requires.
    if (sum >= 0xA0) {
        sum += 0x60;
    }
    setFlag(kFlagCarry, sum >= 0x100);
    registers.a = static_cast<uint8_t>(sum);
    // The processors differ visibly for $99 + $01, where A becomes $00. The NMOS 6502 leaves Z
    // clear, since the binary sum is $9A, and keeps the N taken from $A0 above. The 65C02 sets Z
    // and clears N, overwriting that earlier N.
    if (nmos()) {
        setFlag(kFlagZero, (binary & 0xFF) == 0);
    } else {
        setNZ(registers.a);
        implied();
    }
}

// The carry is an inverted borrow: C set on entry means nothing more is subtracted, and C set on
// exit means no borrow was needed. V and C come from the binary difference in both modes, so they
// are settled before the decimal branch.
void Cpu6502::sbc(uint8_t value) {
    const int a = registers.a;
    const int borrow = 1 - (registers.p & kFlagCarry);
    const int binary = a - value - borrow;
    const auto binaryResult = static_cast<uint8_t>(binary);
    setFlag(kFlagOverflow, ((a ^ value) & (a ^ binaryResult) & 0x80) != 0);
    setFlag(kFlagCarry, binary >= 0);
    if ((registers.p & kFlagDecimal) == 0) {
        registers.a = binaryResult;
        setNZ(registers.a);
        return;
    }
    const int low = (a & 0x0F) - (value & 0x0F) - borrow;
    if (nmos()) {
        // A negative low digit is corrected and borrows $10 from the high digit. For $42 - $15
        // with the carry set, 2 - 5 = -3 becomes 7 - $10 = -9, and $40 - $10 - 9 = $27. A result
        // still below zero then loses $60, so $10 - $20 leaves $90 with C clear.
        int lowDigit = low;
        if (lowDigit < 0) {
            lowDigit = ((lowDigit - 0x06) & 0x0F) - 0x10;
        }
        int result = (a & 0xF0) - (value & 0xF0) + lowDigit;
        if (result < 0) {
            result -= 0x60;
        }
        registers.a = static_cast<uint8_t>(result);
        // N and Z describe the binary difference, not the decimal result now in A. In the 65C02's
        // branch they come from A.
        setNZ(binaryResult);
    } else {
        // This path corrects the whole binary difference instead of building the result from
        // digits. For $42 - $15 the difference is $2D, and the low digit's borrow takes off 6 more
        // to give $27. For valid BCD it agrees with the NMOS path; for invalid digits the two can
        // differ.
        int result = binary;
        if (result < 0) {
            result -= 0x60;
        }
        if (low < 0) {
            result -= 0x06;
        }
        registers.a = static_cast<uint8_t>(result);
        setNZ(registers.a);
        implied();
    }
}

// A subtraction that keeps only the flags: C is set when reg is at least value as unsigned
// numbers, Z when they are equal, and N is bit 7 of the difference. $10 against $20 gives $F0, so
// C is clear and N set. V, the decimal flag and the incoming carry play no part.
void Cpu6502::compare(uint8_t reg, uint8_t value) {
    setFlag(kFlagCarry, reg >= value);
    setNZ(static_cast<uint8_t>(reg - value));
}

// Only Z depends on A. N and V are copied from bits 7 and 6 of the memory byte itself, so code can
// test those two bits whatever A holds.
void Cpu6502::bit(uint8_t value) {
    setFlag(kFlagZero, (registers.a & value) == 0);
    setFlag(kFlagNegative, (value & 0x80) != 0);
    setFlag(kFlagOverflow, (value & 0x40) != 0);
}

uint8_t Cpu6502::asl(uint8_t value) {
    setFlag(kFlagCarry, (value & 0x80) != 0);
    const auto result = static_cast<uint8_t>(value << 1);
    setNZ(result);
    return result;
}

uint8_t Cpu6502::lsr(uint8_t value) {
    setFlag(kFlagCarry, (value & 0x01) != 0);
    const auto result = static_cast<uint8_t>(value >> 1);
    setNZ(result);
    return result;
}

// The old carry has to be saved before setFlag() replaces it with the bit shifted out. With C set,
// $80 becomes $01 and C stays set; reading the carry too late would rotate bit 7 straight back in.
// ror() needs the same order.
uint8_t Cpu6502::rol(uint8_t value) {
    const int carry = registers.p & kFlagCarry;
    setFlag(kFlagCarry, (value & 0x80) != 0);
    const auto result = static_cast<uint8_t>(value << 1 | carry);
    setNZ(result);
    return result;
}

uint8_t Cpu6502::ror(uint8_t value) {
    const int carry = registers.p & kFlagCarry;
    setFlag(kFlagCarry, (value & 0x01) != 0);
    const auto result = static_cast<uint8_t>(value >> 1 | carry << 7);
    setNZ(result);
    return result;
}

// The offset counts from the instruction after the branch, where pc stands once the offset is
// fetched. A branch not taken costs 2 cycles, a taken one 3, or 4 across a page. From pc $10F2
// with offset $20 the target is $1112, and the extra read goes to $1012.
void Cpu6502::branch(bool taken) {
    const auto offset = static_cast<int8_t>(fetch());
    if (!taken) {
        return;
    }
    read(registers.pc);
    const auto target = static_cast<uint16_t>(registers.pc + offset);
    if (((target ^ registers.pc) & 0xFF00) != 0) {
        read(static_cast<uint16_t>((registers.pc & 0xFF00) | (target & 0x00FF)));
    }
    registers.pc = target;
}

// The pulled address is that of the JSR's last byte, so pc is moved on by one at the end. A JSR at
// $0300 pushes $0302 and execution goes on at $0303. The read before the increment is the
// instruction's sixth cycle, counting the opcode fetch.
void Cpu6502::rts() {
    implied();
    read(0x0100 | registers.s);
    const uint8_t low = pull();
    registers.pc = word(low, pull());
    read(registers.pc);
    ++registers.pc;
}

// Returns from a routine that has no 6502 code of its own. The read stands for the fetch of an RTS
// opcode, so the return takes the full six cycles. It need not advance pc, since rts() replaces it
// from the stack.
void Cpu6502::returnFromSubroutine() {
    read(registers.pc);
    rts();
}

// How an operand's address is formed. Branches, JSR and the JMP forms have no mode here, as
// control() reads their operand bytes itself.
enum class AddressMode : uint8_t {
    Implied,
    Accumulator,
    Immediate,
    ZeroPage,
    ZeroPageX,
    ZeroPageY,
    Absolute,
    AbsoluteX,
    AbsoluteY,
    IndexedIndirect,
    IndirectIndexed,
    ZeroPageIndirect,
};

// The order of the enumerators carries meaning: isWrite() and isModify() compare against the first
// and last of a group. A new operation must go inside its own group, and anything added after Trb
// counts as a read-modify-write.
enum class Operation : uint8_t {
    Unused,
    Control,  // implied, stack, jump and branch instructions: decoded by opcode
    // Reads.
    Lda,
    Ldx,
    Ldy,
    Ora,
    And,
    Eor,
    Adc,
    Sbc,
    Cmp,
    Cpx,
    Cpy,
    Bit,
    // Writes.
    Sta,
    Stx,
    Sty,
    Stz,
    // Read-modify-writes.
    Asl,
    Lsr,
    Rol,
    Ror,
    Inc,
    Dec,
    Tsb,
    Trb,
};

namespace {

bool isWrite(Operation operation) {
    return operation >= Operation::Sta && operation <= Operation::Stz;
}

bool isModify(Operation operation) {
    return operation >= Operation::Asl;
}

// The defaults mark an opcode as unused, so an entry that buildDecodeTable() never places is
// reported by step() instead of being run as something else.
struct Decoded {
    Operation operation = Operation::Unused;
    AddressMode mode = AddressMode::Implied;
};

using DecodeTable = std::array<Decoded, 256>;

constexpr void place(DecodeTable& table, uint8_t opcode, Operation operation, AddressMode mode) {
    table[opcode] = {operation, mode};
}

// Fills one table for both processors, 65C02 additions included; step() turns those away on the
// NMOS 6502 with kAddedOn65C02. An opcode added here for the 65C02 alone must go into that set
// too, or the NMOS model would run it.
constexpr DecodeTable buildDecodeTable() {
    using enum AddressMode;
    DecodeTable table{};
    // The accumulator group: opcodes 0x01 + 0x20 * n, modes in fixed columns.
    const Operation group[] = {Operation::Ora, Operation::And, Operation::Eor, Operation::Adc,
                               Operation::Sta, Operation::Lda, Operation::Cmp, Operation::Sbc};
    for (int n = 0; n < 8; ++n) {
        const auto base = static_cast<uint8_t>(0x01 + 0x20 * n);
        const Operation operation = group[n];
        // A store has no immediate form. The slot it would take, $81 + $08 = $89, is the 65C02's
        // BIT # and is placed further down.
        if (operation != Operation::Sta) {
            place(table, base + 0x08, operation, Immediate);
        }
        place(table, base + 0x04, operation, ZeroPage);
        place(table, base + 0x14, operation, ZeroPageX);
        place(table, base + 0x0C, operation, Absolute);
        place(table, base + 0x1C, operation, AbsoluteX);
        place(table, base + 0x18, operation, AbsoluteY);
        place(table, base + 0x00, operation, IndexedIndirect);
        place(table, base + 0x10, operation, IndirectIndexed);
        // The (zp) opcodes fall outside the group's own column, at $12, $32 and so on up to $F2,
        // but keep the same spacing of $20.
        place(table, base + 0x11, operation, ZeroPageIndirect);
    }
    // The shifts and INC/DEC: opcodes 0x02 + 0x20 * n.
    const Operation modifies[] = {Operation::Asl, Operation::Rol,    Operation::Lsr,
                                  Operation::Ror, Operation::Unused, Operation::Unused,
                                  Operation::Dec, Operation::Inc};
    for (int n = 0; n < 8; ++n) {
        const auto base = static_cast<uint8_t>(0x02 + 0x20 * n);
        const Operation operation = modifies[n];
        // The gaps at n = 4 and 5 keep this pattern away from STX and LDX, whose opcodes such as
        // $86 and $A6 share these columns but follow other modes. They are placed one by one
        // below.
        if (operation == Operation::Unused) {
            continue;
        }
        // For DEC and INC the accumulator column would give $CA and $EA, which are DEX and NOP.
        // Their accumulator forms sit at $3A and $1A instead.
        if (operation != Operation::Dec && operation != Operation::Inc) {
            place(table, base + 0x08, operation, Accumulator);
        }
        place(table, base + 0x04, operation, ZeroPage);
        place(table, base + 0x14, operation, ZeroPageX);
        place(table, base + 0x0C, operation, Absolute);
        place(table, base + 0x1C, operation, AbsoluteX);
    }
    place(table, 0x1A, Operation::Inc, Accumulator);
    place(table, 0x3A, Operation::Dec, Accumulator);

    place(table, 0xA2, Operation::Ldx, Immediate);
    place(table, 0xA6, Operation::Ldx, ZeroPage);
    place(table, 0xB6, Operation::Ldx, ZeroPageY);
    place(table, 0xAE, Operation::Ldx, Absolute);
    place(table, 0xBE, Operation::Ldx, AbsoluteY);
    place(table, 0x86, Operation::Stx, ZeroPage);
    place(table, 0x96, Operation::Stx, ZeroPageY);
    place(table, 0x8E, Operation::Stx, Absolute);
    place(table, 0xA0, Operation::Ldy, Immediate);
    place(table, 0xA4, Operation::Ldy, ZeroPage);
    place(table, 0xB4, Operation::Ldy, ZeroPageX);
    place(table, 0xAC, Operation::Ldy, Absolute);
    place(table, 0xBC, Operation::Ldy, AbsoluteX);
    place(table, 0x84, Operation::Sty, ZeroPage);
    place(table, 0x94, Operation::Sty, ZeroPageX);
    place(table, 0x8C, Operation::Sty, Absolute);
    place(table, 0xE0, Operation::Cpx, Immediate);
    place(table, 0xE4, Operation::Cpx, ZeroPage);
    place(table, 0xEC, Operation::Cpx, Absolute);
    place(table, 0xC0, Operation::Cpy, Immediate);
    place(table, 0xC4, Operation::Cpy, ZeroPage);
    place(table, 0xCC, Operation::Cpy, Absolute);
    place(table, 0x24, Operation::Bit, ZeroPage);
    place(table, 0x2C, Operation::Bit, Absolute);
    place(table, 0x89, Operation::Bit, Immediate);
    place(table, 0x34, Operation::Bit, ZeroPageX);
    place(table, 0x3C, Operation::Bit, AbsoluteX);
    place(table, 0x64, Operation::Stz, ZeroPage);
    place(table, 0x74, Operation::Stz, ZeroPageX);
    place(table, 0x9C, Operation::Stz, Absolute);
    place(table, 0x9E, Operation::Stz, AbsoluteX);
    place(table, 0x04, Operation::Tsb, ZeroPage);
    place(table, 0x0C, Operation::Tsb, Absolute);
    place(table, 0x14, Operation::Trb, ZeroPage);
    place(table, 0x1C, Operation::Trb, Absolute);

    for (const uint8_t opcode : {
             0x00, 0x20, 0x40, 0x60, 0x4C, 0x6C, 0x7C,                    // BRK JSR RTI RTS JMP
             0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0, 0x80,        // branches, BRA
             0x08, 0x28, 0x48, 0x68, 0xDA, 0xFA, 0x5A, 0x7A,              // stack
             0x18, 0x38, 0x58, 0x78, 0xB8, 0xD8, 0xF8,                    // flags
             0xAA, 0xA8, 0x8A, 0x98, 0xBA, 0x9A, 0xE8, 0xC8, 0xCA, 0x88,  // registers
             0xEA,                                                        // NOP
         }) {
        // The mode is a mere filler here: step() hands these opcodes to control() before it looks
        // at the mode.
        place(table, opcode, Operation::Control, Implied);
    }
    return table;
}

constexpr DecodeTable kDecode = buildDecodeTable();

}  // namespace

// Works out the operand's address, making the bus accesses and moving pc past the operand as it
// goes, so it must be called exactly once per instruction. alwaysExtraCycle matters for abs,X,
// abs,Y and (zp),Y; the other modes have a fixed length.
uint16_t Cpu6502::effectiveAddress(AddressMode mode, bool alwaysExtraCycle) {
    switch (mode) {
        case AddressMode::Immediate:
            // The operand is its own address: step() then reads it like any memory byte, and that
            // read is the operand's fetch. LDA # thus takes 2 cycles.
            return registers.pc++;
        case AddressMode::ZeroPage:
            return fetch();
        case AddressMode::ZeroPageX:
            return zeroPageIndexed(registers.x);
        case AddressMode::ZeroPageY:
            return zeroPageIndexed(registers.y);
        case AddressMode::Absolute:
            return fetchWord();
        case AddressMode::AbsoluteX:
            return absoluteIndexed(registers.x, alwaysExtraCycle);
        case AddressMode::AbsoluteY:
            return absoluteIndexed(registers.y, alwaysExtraCycle);
        case AddressMode::IndexedIndirect:
            return indexedIndirect();
        case AddressMode::IndirectIndexed:
            return indirectIndexed(alwaysExtraCycle);
        case AddressMode::ZeroPageIndirect:
            return zeroPageIndirect();
        case AddressMode::Implied:
        case AddressMode::Accumulator:
            break;
    }
    return registers.pc;
}

// Computes the new value and sets the flags, but stores nothing; step() puts the result in A or
// memory. INC and DEC wrap ($FF + 1 is $00, with Z set) and leave the carry alone.
uint8_t Cpu6502::modified(Operation operation, uint8_t value) {
    Registers& r = registers;
    switch (operation) {
        case Operation::Asl:
            return asl(value);
        case Operation::Lsr:
            return lsr(value);
        case Operation::Rol:
            return rol(value);
        case Operation::Ror:
            return ror(value);
        case Operation::Inc:
            setNZ(++value);
            return value;
        case Operation::Dec:
            setNZ(--value);
            return value;
        // TSB and TRB take Z from A AND the old value and leave N unchanged. With A = $0F and
        // memory $F1, TSB yields $FF and TRB yields $F0, and Z is clear in both cases because bit
        // 0 was shared.
        case Operation::Tsb:
            setFlag(kFlagZero, (r.a & value) == 0);
            return value | r.a;
        case Operation::Trb:
            setFlag(kFlagZero, (r.a & value) == 0);
            return static_cast<uint8_t>(value & ~r.a);
        default:
            return value;
    }
}

// Runs one instruction, with all its bus accesses in order. Control instructions and accumulator
// forms leave early; the rest share one of three shapes, read-modify-write, write or read, which
// fixes where the dummy accesses fall.
StepResult Cpu6502::step() {
    Registers& r = registers;
    const uint8_t opcode = fetch();
    const Decoded decoded = kDecode[opcode];
    if (decoded.operation == Operation::Unused || (nmos() && kAddedOn65C02[opcode])) {
        // pc goes back so that it names the offending opcode, which is the address a run reports
        // when it ends this way. The opcode's fetch has already been made on the bus.
        --r.pc;
        return StepResult::UnusedOpcode;
    }
    const Operation operation = decoded.operation;
    if (operation == Operation::Control) {
        control(opcode);
        return StepResult::Executed;
    }
    if (decoded.mode == AddressMode::Accumulator) {
        implied();
        r.a = modified(operation, r.a);
        return StepResult::Executed;
    }
    if (isModify(operation)) {
        // The 65C02 spends the indexing cycle of ASL, LSR, ROL and ROR abs,X
        // only on a page crossing; INC and DEC abs,X always take 7 cycles.
        const bool extra = nmos() || operation == Operation::Inc || operation == Operation::Dec;
        const uint16_t address = effectiveAddress(decoded.mode, extra);
        const uint8_t value = read(address);
        // On the NMOS 6502 a device at this address sees one read and two writes, the first with
        // the old value; on the 65C02 it sees two reads and one write. Either way the count is the
        // same: INC abs takes 6 cycles.
        if (nmos()) {
            write(address, value);
        } else {
            read(address);
        }
        write(address, modified(operation, value));
        return StepResult::Executed;
    }
    if (isWrite(operation)) {
        // A store spends the indexing cycle even without a page crossing, so STA abs,X takes 5
        // cycles where LDA abs,X takes 4 or 5. Stores change no flags.
        const uint16_t address = effectiveAddress(decoded.mode, true);
        const uint8_t value = operation == Operation::Sta   ? r.a
                              : operation == Operation::Stx ? r.x
                              : operation == Operation::Sty ? r.y
                                                            : 0;
        write(address, value);
        return StepResult::Executed;
    }
    // The extra cycle is spent here just when indexing crosses a page. Every operation below then
    // works on a value already read, so the switch adds no cycles, apart from the one in the
    // 65C02's decimal adc() and sbc().
    const uint8_t value = read(effectiveAddress(decoded.mode, false));
    switch (operation) {
        case Operation::Lda:
            r.a = value;
            setNZ(r.a);
            break;
        case Operation::Ldx:
            r.x = value;
            setNZ(r.x);
            break;
        case Operation::Ldy:
            r.y = value;
            setNZ(r.y);
            break;
        case Operation::Ora:
            r.a |= value;
            setNZ(r.a);
            break;
        case Operation::And:
            r.a &= value;
            setNZ(r.a);
            break;
        case Operation::Eor:
            r.a ^= value;
            setNZ(r.a);
            break;
        case Operation::Adc:
            adc(value);
            break;
        case Operation::Sbc:
            sbc(value);
            break;
        case Operation::Cmp:
            compare(r.a, value);
            break;
        case Operation::Cpx:
            compare(r.x, value);
            break;
        case Operation::Cpy:
            compare(r.y, value);
            break;
        case Operation::Bit:
            // BIT # changes Z alone: there is no memory byte to take N and V from.
            if (decoded.mode == AddressMode::Immediate) {
                setFlag(kFlagZero, (r.a & value) == 0);
            } else {
                bit(value);
            }
            break;
        default:
            break;
    }
    return StepResult::Executed;
}

// Starts with the opcode fetched and pc on the byte after it. Each case makes the instruction's
// remaining accesses itself, so adding or dropping a read here changes its cycle count.
void Cpu6502::control(uint8_t opcode) {
    Registers& r = registers;
    switch (opcode) {
        case 0x00: {  // BRK: the byte after it is skipped
            fetch();
            // The high byte is pushed first so that the pair lies low byte first in memory. A BRK
            // at $0300 saves $0302, past the skipped byte. The pushed copy of P has the break bit
            // set, by which a handler can tell BRK from an interrupt.
            push(static_cast<uint8_t>(r.pc >> 8));
            push(static_cast<uint8_t>(r.pc));
            push(r.p | kFlagBreak | kFlagUnused);
            setFlag(kFlagInterrupt, true);
            if (!nmos()) {
                setFlag(kFlagDecimal, false);
            }
            const uint8_t low = read(0xFFFE);
            r.pc = word(low, read(0xFFFF));
            break;
        }
        case 0x20: {  // JSR pushes the address of its own last byte
            const uint8_t low = fetch();
            read(0x0100 | r.s);
            push(static_cast<uint8_t>(r.pc >> 8));
            push(static_cast<uint8_t>(r.pc));
            // The high operand byte is read after the pushes, while pc still points at it.
            // Fetching both bytes first would push an address one too high, and rts() would then
            // skip a byte.
            r.pc = word(low, read(r.pc));
            break;
        }
        case 0x40: {  // RTI
            implied();
            read(0x0100 | r.s);
            // The break bit exists only in pushed copies of P, so it is cleared on the way back,
            // and the unused bit is kept at 1. PLP below does the same.
            r.p = static_cast<uint8_t>((pull() | kFlagUnused) & ~kFlagBreak);
            const uint8_t low = pull();
            // RTI takes the address as it stands, without the increment in rts(), because BRK
            // saves the address to resume at.
            r.pc = word(low, pull());
            break;
        }
        case 0x60:
            rts();
            break;
        case 0x4C:
            r.pc = fetchWord();
            break;
        case 0x6C: {  // JMP (abs): the NMOS 6502 takes the high byte from the same page
            const uint16_t pointer = fetchWord();
            // For the pointer $10FF the low byte comes from $10FF and the high byte from $1000 on
            // the NMOS 6502, but from $1100 on the 65C02, which also spends a sixth cycle.
            uint16_t high = static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0x00FF));
            if (!nmos()) {
                read(static_cast<uint16_t>(r.pc - 1));
                high = static_cast<uint16_t>(pointer + 1);
            }
            const uint8_t low = read(pointer);
            r.pc = word(low, read(high));
            break;
        }
        case 0x7C: {  // JMP (abs,X)
            // X is added in 16 bits, so the table of addresses may cross a page, and the high byte
            // is taken from the next address even at a page's end. The count is 6 cycles with or
            // without a crossing.
            const auto pointer = static_cast<uint16_t>(fetchWord() + r.x);
            read(static_cast<uint16_t>(r.pc - 1));
            const uint8_t low = read(pointer);
            r.pc = word(low, read(static_cast<uint16_t>(pointer + 1)));
            break;
        }
        case 0x10:
            branch((r.p & kFlagNegative) == 0);
            break;
        case 0x30:
            branch((r.p & kFlagNegative) != 0);
            break;
        case 0x50:
            branch((r.p & kFlagOverflow) == 0);
            break;
        case 0x70:
            branch((r.p & kFlagOverflow) != 0);
            break;
        case 0x90:
            branch((r.p & kFlagCarry) == 0);
            break;
        case 0xB0:
            branch((r.p & kFlagCarry) != 0);
            break;
        case 0xD0:
            branch((r.p & kFlagZero) == 0);
            break;
        case 0xF0:
            branch((r.p & kFlagZero) != 0);
            break;
        case 0x80:
            branch(true);
            break;
        case 0x08:
            implied();
            push(r.p | kFlagBreak | kFlagUnused);
            break;
        case 0x48:
            implied();
            push(r.a);
            break;
        case 0xDA:
            implied();
            push(r.x);
            break;
        case 0x5A:
            implied();
            push(r.y);
            break;
        // PLP, PLA, PLX and PLY share the same 4 cycles: the opcode, the byte after it, a read at
        // the old S, and the pull.
        case 0x28:
        case 0x68:
        case 0xFA:
        case 0x7A: {
            implied();
            read(0x0100 | r.s);
            const uint8_t value = pull();
            // PLP leaves before setNZ(), which would overwrite the N and Z just restored from the
            // stack.
            if (opcode == 0x28) {
                r.p = static_cast<uint8_t>((value | kFlagUnused) & ~kFlagBreak);
                break;
            }
            uint8_t& target = opcode == 0x68 ? r.a : opcode == 0xFA ? r.x : r.y;
            target = value;
            setNZ(value);
            break;
        }
        default:
            implied();
            impliedOperation(opcode);
            break;
    }
}

// Changes registers and flags without touching the bus: control() has already made the second
// cycle's dummy read. The increments and decrements wrap at 8 bits and leave the carry alone.
void Cpu6502::impliedOperation(uint8_t opcode) {
    Registers& r = registers;
    switch (opcode) {
        case 0x18:
            setFlag(kFlagCarry, false);
            break;
        case 0x38:
            setFlag(kFlagCarry, true);
            break;
        case 0x58:
            setFlag(kFlagInterrupt, false);
            break;
        case 0x78:
            setFlag(kFlagInterrupt, true);
            break;
        case 0xB8:
            setFlag(kFlagOverflow, false);
            break;
        case 0xD8:
            setFlag(kFlagDecimal, false);
            break;
        case 0xF8:
            setFlag(kFlagDecimal, true);
            break;
        case 0xAA:
            r.x = r.a;
            setNZ(r.x);
            break;
        case 0xA8:
            r.y = r.a;
            setNZ(r.y);
            break;
        case 0x8A:
            r.a = r.x;
            setNZ(r.a);
            break;
        case 0x98:
            r.a = r.y;
            setNZ(r.a);
            break;
        case 0xBA:
            r.x = r.s;
            setNZ(r.x);
            break;
        // TXS sets no flags, unlike the other transfers here, TSX included.
        case 0x9A:
            r.s = r.x;
            break;
        case 0xE8:
            setNZ(++r.x);
            break;
        case 0xC8:
            setNZ(++r.y);
            break;
        case 0xCA:
            setNZ(--r.x);
            break;
        case 0x88:
            setNZ(--r.y);
            break;
        default:
            break;  // NOP
    }
}

}  // namespace model
