// A 6502 that makes every bus access at its own cycle, so that soft switches
// (the cassette input, a disk controller) see each read and write when the
// real processor would make it. Two timings: the NMOS 6502 of the Apple II
// and II+, and the 65C02 of the enhanced IIe.
#pragma once

#include <cstdint>

namespace model {

enum class CpuTiming { Nmos6502, Cmos65C02 };

// What the processor is attached to. Every cycle is one access; `cycle` is
// the absolute number of the cycle that makes it.
class Bus {
  public:
    virtual uint8_t read(uint16_t address, uint64_t cycle) = 0;
    virtual void write(uint16_t address, uint8_t value, uint64_t cycle) = 0;

  protected:
    ~Bus() = default;
};

// The status register's bits.
inline constexpr uint8_t kFlagCarry = 0x01;
inline constexpr uint8_t kFlagZero = 0x02;
inline constexpr uint8_t kFlagInterrupt = 0x04;
inline constexpr uint8_t kFlagDecimal = 0x08;
inline constexpr uint8_t kFlagBreak = 0x10;
inline constexpr uint8_t kFlagUnused = 0x20;
inline constexpr uint8_t kFlagOverflow = 0x40;
inline constexpr uint8_t kFlagNegative = 0x80;

struct Registers {
    uint8_t a = 0;
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t s = 0xFF;
    // Bit 5 reads as 1 and the break bit as 0: they exist only on the stack.
    uint8_t p = kFlagUnused;
    uint16_t pc = 0;
};

// The decoder's classes of instruction, defined with the decoding table.
enum class AddressMode : uint8_t;
enum class Operation : uint8_t;

enum class StepResult { Executed, UnusedOpcode };

class Cpu6502 {
  public:
    Cpu6502(Bus& bus, CpuTiming timing) : bus_(bus), timing_(timing) {}

    // Runs one instruction from `registers.pc`. An opcode that the chosen
    // processor does not document is not executed: its fetch is the only
    // cycle spent, pc stays at it, and the result says so, for a harness to
    // report.
    StepResult step();

    // The six cycles of an RTS from the current pc, for a ROM routine that is
    // modelled as returning at once.
    void returnFromSubroutine();

    // The number of the next bus cycle; a harness sets it to start at a
    // chosen time.
    uint64_t cycle = 0;
    Registers registers;

  private:
    uint8_t read(uint16_t address) { return bus_.read(address, cycle++); }
    void write(uint16_t address, uint8_t value) { bus_.write(address, value, cycle++); }
    uint8_t fetch() { return read(registers.pc++); }
    // The dummy read of an implied instruction's second cycle.
    void implied() { read(registers.pc); }
    uint16_t fetchWord();
    void push(uint8_t value);
    uint8_t pull();
    bool nmos() const { return timing_ == CpuTiming::Nmos6502; }

    uint16_t effectiveAddress(AddressMode mode, bool alwaysExtraCycle);
    uint16_t zeroPageIndexed(uint8_t index);
    uint16_t absoluteIndexed(uint8_t index, bool alwaysExtraCycle);
    uint16_t indexedIndirect();
    uint16_t indirectIndexed(bool alwaysExtraCycle);
    uint16_t zeroPageIndirect();
    void indexingCycle(uint16_t base, uint16_t address);

    void setNZ(uint8_t value);
    void setFlag(uint8_t flag, bool on);
    void adc(uint8_t value);
    void sbc(uint8_t value);
    void compare(uint8_t reg, uint8_t value);
    void bit(uint8_t value);
    uint8_t asl(uint8_t value);
    uint8_t lsr(uint8_t value);
    uint8_t rol(uint8_t value);
    uint8_t ror(uint8_t value);
    uint8_t modified(Operation operation, uint8_t value);
    void branch(bool taken);
    void rts();
    void control(uint8_t opcode);
    void impliedOperation(uint8_t opcode);

    Bus& bus_;
    CpuTiming timing_;
};

}  // namespace model
