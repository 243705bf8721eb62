/*
 * Runs 6502 code on a model of the machine until something ends the run. call() loads the
 * registers and a JSR to the code, then resume() looks up the entry kind at the program counter
 * before each step: it ends the run, carries out a monitor routine in C++ or lets the instruction
 * execute. The processor's memory accesses come back through read() and write(), which ask
 * attached devices first. Routines carried out in C++ are logged in monitorCalls_, from which
 * screenText() and bellCount() are worked out.
 */
#include "tests/model/apple2_run.h"

#include <cmath>
#include <random>

namespace model {

namespace {

// Where call() puts its JSR, in ROM space that no program calls: the code's
// RTS comes back to the byte after it.
constexpr uint16_t kLaunch = 0xFFF0;
constexpr uint16_t kReturned = kLaunch + 3;
constexpr uint16_t kKeyin = 0xFD1B;
constexpr uint16_t kFirstIo = 0xC000;
constexpr uint16_t kFirstRom = 0xD000;

uint8_t low(uint16_t address) {
    return static_cast<uint8_t>(address);
}
uint8_t high(uint16_t address) {
    return static_cast<uint8_t>(address >> 8);
}

bool contains(const AddressRange& range, uint16_t address) {
    return address >= range.first && address <= range.last;
}

}  // namespace

uint8_t CassetteInput::read(uint16_t, uint64_t cycle) {
    const uint8_t value = tape_.at(secondsAtCycle(clock_, cycle)).high ? 0x80 : 0x00;
    if (recordReads) {
        reads.push_back({cycle, value});
    }
    return value;
}

Apple2::Apple2(CpuTiming timing, const Apple2Clock& clock)
    : cpu(*this, timing),
      clock(clock),
      bellCycles_(static_cast<uint64_t>(std::lround(kBellSeconds * meanCyclesPerSecond(clock)))) {
    // The monitor's routines that are 6502 code here, written as what they
    // are documented to do, so that they print through the output hook and
    // take their time.
    const uint8_t cout[] = {0x6C, 0x36, 0x00};                            // JMP ($0036)
    const uint8_t bell[] = {0xA9, 0x87, 0x4C, low(kCout), high(kCout)};   // LDA #$87; JMP COUT
    const uint8_t crout[] = {0xA9, 0x8D, 0x4C, low(kCout), high(kCout)};  // LDA #$8D; JMP COUT
    // PRBYTE: PHA, LSR A four times, JSR PRHEXZ, PLA; PRHEX: AND #$0F;
    // PRHEXZ: ORA #$B0, CMP #$BA, BCC COUT, ADC #$06, and on into COUT.
    const uint8_t prbyte[] = {0x48, 0x4A, 0x4A, 0x4A, 0x4A, 0x20, 0xE5, 0xFD, 0x68, 0x29,
                              0x0F, 0x09, 0xB0, 0xC9, 0xBA, 0x90, 0x02, 0x69, 0x06};
    // WAIT: SEC; PHA; SBC #1; BNE *-2; PLA; SBC #1; BNE *-8; RTS: with the
    // JSR, (26 + 27 A + 5 A^2) / 2 cycles.
    const uint8_t wait[] = {0x38, 0x48, 0xE9, 0x01, 0xD0, 0xFC, 0x68, 0xE9, 0x01, 0xD0, 0xF6, 0x60};
    placeRom(kCout, cout);
    placeRom(kBell, bell);
    placeRom(kCrout, crout);
    // Must end right below COUT, which it runs on into, with its twelfth byte at $FDE5 for the
    // JSR. In binary mode the digit $0A becomes $BA, and ADC #$06 with the carry that CMP set
    // makes it $C1, the letter A.
    placeRom(kPrbyte, prbyte);
    placeRom(kWait, wait);
    // Lets the JSR that call() writes there execute; an unmarked address from $C000 up would end
    // the run as UnmodelledRom.
    entries_[kLaunch] = Entry::RomCode;
    entries_[kReturned] = Entry::Returned;
    entries_[kCout1] = Entry::Cout1;
    entries_[kBell1] = Entry::Bell1;
    entries_[kSetVid] = Entry::SetVid;
    entries_[kSetKbd] = Entry::SetKbd;
    entries_[kMonitor] = Entry::Monitor;
    entries_[kBreakHandler] = Entry::Break;
    // The processor's BRK vector, low byte first, so that a BRK arrives at the Break entry.
    memory[0xFFFE] = low(kBreakHandler);
    memory[0xFFFF] = high(kBreakHandler);
}

void Apple2::place(uint16_t address, std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) {
        memory[address++] = byte;
    }
}

void Apple2::placeRom(uint16_t address, std::span<const uint8_t> bytes) {
    place(address, bytes);
    // Every byte is marked, not just the first, as resume() checks the entry before each
    // instruction.
    for (size_t i = 0; i < bytes.size(); ++i) {
        entries_[address + i] = Entry::RomCode;
    }
}

// Overwrites everything below $C000, so it has to come before a program is placed there. One seed
// gives the same contents each time; the output and input hooks are then pointed at COUT1 and
// KEYIN.
void Apple2::fillAsMonitor(uint32_t seed) {
    std::mt19937 random(seed);
    for (uint32_t address = 0; address < kFirstIo; ++address) {
        memory[address] = static_cast<uint8_t>(random());
    }
    memory[0x36] = low(kCout1);
    memory[0x37] = high(kCout1);
    memory[0x38] = low(kKeyin);
    memory[0x39] = high(kKeyin);
}

// Keeps a pointer, so the device must outlive its use here. Where ranges overlap, deviceAt() picks
// the one attached first.
void Apple2::attach(AddressRange range, Bus& device) {
    devices_.push_back({range, &device});
    for (uint32_t page = range.first >> 8; page <= static_cast<uint32_t>(range.last >> 8); ++page) {
        pageHasDevice_[page] = true;
    }
}

void Apple2::addStop(uint16_t address) {
    entries_[address] = Entry::Stop;
}

void Apple2::addRoutine(uint16_t address, std::function<void(Apple2&)> action, uint64_t cycles) {
    entries_[address] = Entry::Routine;
    routines_[address] = {std::move(action), cycles};
}

// An empty list forbids every write that reaches the check in write(). While writable_ is empty,
// as before the first call, nothing is checked.
void Apple2::watchWrites(std::span<const AddressRange> allowed) {
    writable_.assign(0x10000, false);
    for (const AddressRange& range : allowed) {
        for (uint32_t address = range.first; address <= range.last; ++address) {
            writable_[address] = true;
        }
    }
}

Bus* Apple2::deviceAt(uint16_t address) const {
    if (!pageHasDevice_[address >> 8]) {
        return nullptr;
    }
    for (const Attached& attached : devices_) {
        if (contains(attached.range, address)) {
            return attached.device;
        }
    }
    return nullptr;
}

uint8_t Apple2::read(uint16_t address, uint64_t cycle) {
    if (Bus* device = deviceAt(address)) {
        return device->read(address, cycle);
    }
    if (address >= kFirstIo && address < kFirstRom) {
        return 0;
    }
    return memory[address];
}

void Apple2::write(uint16_t address, uint8_t value, uint64_t cycle) {
    if (Bus* device = deviceAt(address)) {
        device->write(address, value, cycle);
        return;
    }
    if (address >= kFirstIo && address < kFirstRom) {
        return;  // I/O with nothing attached: no memory to change
    }
    // Only the first offending address is kept until resume() reports it. The write itself still
    // goes ahead below $C000, while ROM stays unchanged.
    if (!writable_.empty() && !writable_[address] && !forbiddenWrite_) {
        forbiddenWrite_ = true;
        forbiddenAddress_ = address;
    }
    if (address < kFirstIo) {
        memory[address] = value;
    }
}

void Apple2::returnFromRoutine(uint16_t address, uint64_t cycles) {
    monitorCalls_.push_back({cpu.cycle, address, cpu.registers.a});
    cpu.cycle += cycles;
    cpu.returnFromSubroutine();
}

RunResult Apple2::call(uint16_t address, uint64_t startCycle, uint64_t cycleBudget,
                       uint8_t stackPointer) {
    const uint8_t jsr[] = {0x20, low(address), high(address)};
    place(kLaunch, jsr);
    Registers& r = cpu.registers;
    r.a = memory[0x45];
    r.x = memory[0x46];
    r.y = memory[0x47];
    // Starts in decimal mode, so code that needs binary arithmetic must execute CLD first.
    r.p = static_cast<uint8_t>((memory[0x48] | kFlagDecimal | kFlagUnused) & ~kFlagBreak);
    r.s = stackPointer;
    r.pc = kLaunch;
    cpu.cycle = startCycle;
    return resume(startCycle + cycleBudget);
}

RunResult Apple2::resume(uint64_t endCycle) {
    Registers& r = cpu.registers;
    // A run that ended at a stop goes on from it.
    bool leavingStop = entries_[r.pc] == Entry::Stop;
    // leavingStop is cleared after the first pass, so a loop that comes back round to the stop
    // does end the run there.
    for (;; leavingStop = false) {
        // Seen only after the whole instruction, so pc is already past the one that wrote.
        // Clearing the flag lets a further resume() go on.
        if (forbiddenWrite_) {
            forbiddenWrite_ = false;
            return {RunEnd::ForbiddenWrite, cpu.cycle, r.pc, forbiddenAddress_};
        }
        // Tested between instructions, so a run can end a few cycles past endCycle.
        if (cpu.cycle >= endCycle) {
            return {RunEnd::Timeout, cpu.cycle, r.pc};
        }
        const uint16_t pc = r.pc;
        switch (entries_[pc]) {
            case Entry::None:
                if (pc >= kFirstIo) {
                    return {RunEnd::UnmodelledRom, cpu.cycle, pc};
                }
                break;
            case Entry::RomCode:
                break;
            case Entry::Stop:
                if (!leavingStop) {
                    return {RunEnd::ReachedStop, cpu.cycle, pc};
                }
                break;
            case Entry::Returned:
                return {RunEnd::Returned, cpu.cycle, pc};
            case Entry::Monitor:
                return {RunEnd::Monitor, cpu.cycle, pc};
            case Entry::Break:
                return {RunEnd::Break, cpu.cycle, pc};
            case Entry::Cout1:
                // COUT1 sounds the bell itself for a control-G.
                returnFromRoutine(pc, (r.a & 0x7F) == 0x07 ? bellCycles_ : 0);
                continue;
            case Entry::Bell1:
                returnFromRoutine(pc, bellCycles_);
                continue;
            case Entry::SetVid:
                memory[0x36] = low(kCout1);
                memory[0x37] = high(kCout1);
                returnFromRoutine(pc, 0);
                continue;
            case Entry::SetKbd:
                memory[0x38] = low(kKeyin);
                memory[0x39] = high(kKeyin);
                returnFromRoutine(pc, 0);
                continue;
            case Entry::Routine: {
                const Routine& routine = routines_.at(pc);
                // Runs before the cost is added, so the action sees the cycle of entry; A is
                // logged as the action leaves it.
                routine.action(*this);
                returnFromRoutine(pc, routine.cycles);
                continue;
            }
        }
        if (cpu.step() == StepResult::UnusedOpcode) {
            return {RunEnd::UnusedOpcode, cpu.cycle, pc};
        }
    }
}

std::string Apple2::screenText() const {
    std::string text;
    for (const MonitorCall& call : monitorCalls_) {
        if (call.address != kCout1) {
            continue;
        }
        // Drops the high bit, so $8D ends a line and $C1 is the letter A; other control characters
        // leave no text.
        const char character = static_cast<char>(call.a & 0x7F);
        if (character == '\r') {
            text += '\n';
        } else if (character >= ' ') {
            text += character;
        }
    }
    return text;
}

size_t Apple2::bellCount() const {
    size_t bells = 0;
    for (const MonitorCall& call : monitorCalls_) {
        // Adds 0 or 1 per logged call. BELL is 6502 code and not logged itself, so it counts once,
        // when its $87 reaches COUT1 through the hook.
        bells += call.address == kBell1 || (call.address == kCout1 && (call.a & 0x7F) == 0x07);
    }
    return bells;
}

}  // namespace model
