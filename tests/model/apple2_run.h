// An Apple II without its ROM, to run 6502 code as the monitor's G command
// (or Applesoft's CALL) would: 64 KB of memory, soft-switch devices attached
// to address ranges, and the few monitor routines such code calls, modelled
// by a few instructions or by C++ that returns at once. Tests drive the
// cassette input from a WAV and check what the code left in memory and
// printed on the screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tests/model/apple2_clock.h"
#include "tests/model/cpu6502.h"
#include "tests/model/tape_input.h"

namespace model {

struct AddressRange {
    uint16_t first;
    uint16_t last;  // inclusive
};

// The monitor entry points that are modelled, and what the model does there.
inline constexpr uint16_t kCout = 0xFDED;          // JMP ($0036), the output hook
inline constexpr uint16_t kCout1 = 0xFDF0;         // prints A: recorded, then returns
inline constexpr uint16_t kCrout = 0xFD8E;         // a carriage return through COUT
inline constexpr uint16_t kPrbyte = 0xFDDA;        // A in hex through COUT
inline constexpr uint16_t kPrhex = 0xFDE3;         // A's low digit through COUT
inline constexpr uint16_t kWait = 0xFCA8;          // (26 + 27 A + 5 A^2) / 2 cycles with the JSR
inline constexpr uint16_t kBell = 0xFF3A;          // LDA #$87, JMP COUT
inline constexpr uint16_t kBell1 = 0xFBDD;         // beeps: recorded, takes kBellSeconds
inline constexpr uint16_t kSetVid = 0xFE93;        // output hook back to COUT1
inline constexpr uint16_t kSetKbd = 0xFE89;        // input hook back to KEYIN ($FD1B)
inline constexpr uint16_t kMonitor = 0xFF69;       // the monitor's command loop: the run ends
inline constexpr uint16_t kBreakHandler = 0xFA40;  // where BRK's vector points: the run ends
inline constexpr double kBellSeconds = 0.114;

// The cassette input, attached at $C060: bit 7 is the comparator's output
// at the start of the read's cycle, the other bits are 0.
class CassetteInput final : public Bus {
  public:
    CassetteInput(TapeInput& tape, const Apple2Clock& clock) : tape_(tape), clock_(clock) {}
    uint8_t read(uint16_t address, uint64_t cycle) override;
    void write(uint16_t, uint8_t, uint64_t) override {}  // the input ignores writes

    // Every read with its cycle, while `recordReads` is set, so that a test
    // can work out the intervals a loader measured.
    struct Read {
        uint64_t cycle;
        uint8_t value;
    };
    bool recordReads = false;
    std::vector<Read> reads;

  private:
    TapeInput& tape_;
    Apple2Clock clock_;
};

enum class RunEnd {
    Returned,        // the called code's RTS came back
    Monitor,         // it reached the monitor ($FF69)
    ReachedStop,     // it reached an address given to addStop
    Timeout,         // the cycle budget ran out
    UnusedOpcode,    // an opcode the processor does not document
    ForbiddenWrite,  // a write outside the areas given to watchWrites
    Break,           // a BRK
    UnmodelledRom,   // a jump into ROM that the model has no routine for
};

struct RunResult {
    RunEnd end;
    uint64_t cycle;  // the next cycle when the run ended
    // The stop, monitor or ROM address reached, the unused opcode's address,
    // or, after a forbidden write, the next instruction's.
    uint16_t pc;
    uint16_t writeAddress = 0;  // the first forbidden write's address
};

// A call of a modelled monitor routine, with A on entry: COUT1's calls are
// the characters printed.
struct MonitorCall {
    uint64_t cycle;
    uint16_t address;
    uint8_t a;
};

class Apple2 final : public Bus {
  public:
    explicit Apple2(CpuTiming timing, const Apple2Clock& clock = kNtscClock);
    Apple2(const Apple2&) = delete;
    Apple2& operator=(const Apple2&) = delete;

    // RAM at $0000-$BFFF; $C000-$CFFF is I/O (reads 0 where no device is
    // attached); $D000-$FFFF is ROM, which writes leave alone.
    std::array<uint8_t, 0x10000> memory{};
    Cpu6502 cpu;
    const Apple2Clock clock;

    void place(uint16_t address, std::span<const uint8_t> bytes);
    // Seeded random bytes in $0000-$BFFF, as memory holds after other
    // programs, and the monitor's own hooks at $36-$39 (COUT1, KEYIN).
    void fillAsMonitor(uint32_t seed);

    // The device then sees every access to the range, dummy ones included.
    void attach(AddressRange range, Bus& device);
    void addStop(uint16_t address);
    // A ROM routine of the test's own: the action runs, `cycles` pass, and
    // the routine returns as by RTS.
    void addRoutine(uint16_t address, std::function<void(Apple2&)> action, uint64_t cycles = 0);
    // From then on a write to memory outside these areas (I/O aside) ends
    // the run; the stack is one of them if the code calls anything.
    void watchWrites(std::span<const AddressRange> allowed);

    // JSR ADDRESS as the monitor's ADDRG does it: A, X, Y and P from
    // $45-$48, with the decimal flag forced on (nothing promises it clear),
    // S at `stackPointer` before the JSR, and the JSR's first cycle at
    // `startCycle`. Runs until the code ends or `cycleBudget` cycles pass.
    RunResult call(uint16_t address, uint64_t startCycle, uint64_t cycleBudget,
                   uint8_t stackPointer = 0xF8);
    // Goes on from where the last run ended (a stop included), until cycle
    // `endCycle`.
    RunResult resume(uint64_t endCycle);

    const std::vector<MonitorCall>& monitorCalls() const { return monitorCalls_; }
    // COUT1's characters as the screen shows them: the high bit dropped, a
    // carriage return as a line end, other control characters left out.
    std::string screenText() const;
    size_t bellCount() const;

    uint8_t read(uint16_t address, uint64_t cycle) override;
    void write(uint16_t address, uint8_t value, uint64_t cycle) override;

  private:
    enum class Entry : uint8_t {
        None,
        RomCode,
        Stop,
        Returned,
        Monitor,
        Break,
        Cout1,
        Bell1,
        SetVid,
        SetKbd,
        Routine,
    };
    struct Attached {
        AddressRange range;
        Bus* device;
    };
    struct Routine {
        std::function<void(Apple2&)> action;
        uint64_t cycles;
    };

    void placeRom(uint16_t address, std::span<const uint8_t> bytes);
    Bus* deviceAt(uint16_t address) const;
    void returnFromRoutine(uint16_t address, uint64_t cycles);

    std::array<Entry, 0x10000> entries_{};
    std::map<uint16_t, Routine> routines_;
    std::array<bool, 256> pageHasDevice_{};
    std::vector<Attached> devices_;
    std::vector<bool> writable_;  // empty: writes are not watched
    bool forbiddenWrite_ = false;
    uint16_t forbiddenAddress_ = 0;
    std::vector<MonitorCall> monitorCalls_;
    uint64_t bellCycles_;
};

}  // namespace model
