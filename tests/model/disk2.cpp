/*
 * Cells, head motion and the motor's run-on are worked out lazily, whenever an access or an update
 * names a cycle. An access first passes the cells that ended before its cycle, under the switches
 * as they stood, then applies its own switch, and only then loads or returns the data register.
 * Passing a cell brings the head up to date and shifts one bit between that register and the
 * stream below it. Cycles must not run backwards, since passed cells are not replayed.
 */
#include "tests/model/disk2.h"

#include <cmath>

namespace model {

namespace {

constexpr double kSecondsPerTurn = 0.2;
// Where a random head may start: anywhere on the 35 tracks' quarter tracks.
constexpr uint32_t kStartQuarterTracks = 140;

}  // namespace

uint32_t cellsPerTurnAt(double speed, const Apple2Clock& clock) {
    const double cycles = kSecondsPerTurn / speed * meanCyclesPerSecond(clock);
    return static_cast<uint32_t>(std::lround(cycles / kCyclesPerCell));
}

Disk2::Disk2(int slot, const DiskOptions& options)
    : base_(static_cast<uint16_t>(0xC080 + 16 * slot)), options_(options), random_(options.seed) {
    for (DiskDrive& drive : drives_) {
        drive.quarterTrack = static_cast<int>(random_() % kStartQuarterTracks);
        drive.angleAtStart = static_cast<uint32_t>(random_() % options_.cellsPerTurn);
    }
}

AddressRange Disk2::switches() const {
    return {base_, static_cast<uint16_t>(base_ + 15)};
}

DiskDrive& Disk2::drive(int number) {
    return drives_.at(static_cast<size_t>(number - 1));
}

const DiskDrive& Disk2::drive(int number) const {
    return drives_.at(static_cast<size_t>(number - 1));
}

std::vector<uint8_t> Disk2::trackCells(int number, int quarterTrack) const {
    const std::vector<uint8_t>& cells = drive(number).tracks.at(static_cast<size_t>(quarterTrack));
    return cells.empty() ? std::vector<uint8_t>(options_.cellsPerTurn, 0) : cells;
}

bool Disk2::motorRunning(uint64_t cycle) const {
    return motorOn_ || cycle < motorStopsAt_;
}

// The sum of the on magnets' offsets from the head, each magnet pulling
// toward its nearest position (phase p holds quarter tracks 2p mod 8); one
// four quarter tracks away pulls neither way. Its sign is the way the head
// goes; two adjacent phases hold it between their positions.
int Disk2::pull(int quarterTrack) const {
    // With the head on quarter track 3, phase 2 alone (position 4) gives +1 and the head steps up;
    // with phase 1 (position 2) on too, the sum is 1 - 1 = 0 and it stays.
    int sum = 0;
    for (int phase = 0; phase < 4; ++phase) {
        if (!phases_[static_cast<size_t>(phase)]) {
            continue;
        }
        int offset = ((2 * phase - quarterTrack) % 8 + 8) % 8;
        if (offset > 4) {
            offset -= 8;
        } else if (offset == 4) {
            offset = 0;
        }
        sum += offset;
    }
    const int direction = (sum > 0) - (sum < 0);
    const int next = quarterTrack + direction;
    return next < 0 || next >= kQuarterTracks ? 0 : direction;  // against a stop
}

void Disk2::startMoving(DiskDrive& drive, uint64_t cycle) {
    // A move under way keeps its timing when the phases change; moveHead asks pull() for the
    // direction only when the step falls due.
    if (drive.moving || pull(drive.quarterTrack) == 0) {
        return;
    }
    drive.moving = true;
    drive.everMoved = true;
    drive.lastMoveCycle = cycle;
    drive.nextStepCycle = cycle + options_.quarterStepCycles;
}

void Disk2::moveHead(DiskDrive& drive, uint64_t cycle) {
    while (drive.moving && drive.nextStepCycle <= cycle) {
        // Steps are timed from when each was due, not from the cycle asked about, so one late call
        // makes the same moves as many early ones: from a start at 1000, steps of 1,276 cycles
        // fall at 2276 and 3552.
        const uint64_t at = drive.nextStepCycle;
        const int direction = pull(drive.quarterTrack);
        if (!motorRunning(at) || direction == 0) {
            drive.moving = false;
            return;
        }
        drive.quarterTrack += direction;
        drive.lastMoveCycle = at;
        drive.nextStepCycle = at + options_.quarterStepCycles;
        drive.moving = pull(drive.quarterTrack) != 0;
    }
}

bool Disk2::settled(const DiskDrive& drive, uint64_t cycle) const {
    return !drive.moving &&
           (!drive.everMoved || cycle >= drive.lastMoveCycle + options_.settleCycles);
}

// With no flux transition for more than two cells, the amplifier's gain
// turns noise into bits.
uint8_t Disk2::readBit(const DiskDrive& drive, uint32_t angle) {
    const std::vector<uint8_t>& cells = drive.tracks[static_cast<size_t>(drive.quarterTrack)];
    const uint32_t turn = options_.cellsPerTurn;
    if (!cells.empty()) {
        if (cells[angle] != 0) {
            return 1;
        }
        // The turn is added first because the angle is unsigned and may be 0 or 1. After a 1, two
        // zeros read true, and a third cell without a transition is already random.
        if (cells[(angle + turn - 1) % turn] != 0 || cells[(angle + turn - 2) % turn] != 0) {
            return 0;
        }
    }
    return static_cast<uint8_t>(random_() & 1);
}

// Cell k is under the head during cycles 4k to 4k + 3, and is read or
// written at its last cycle, after any access in that cycle.
void Disk2::passCell(uint64_t cell) {
    const uint64_t at = cell * kCyclesPerCell + kCyclesPerCell - 1;
    if (!motorRunning(at)) {
        return;
    }
    DiskDrive& drive = current();
    moveHead(drive, at);
    const auto angle = static_cast<uint32_t>((drive.angleAtStart + cell) % options_.cellsPerTurn);
    if (q7_) {
        // The top bit goes out first and zeros fill in below: $FF loaded every 40 cycles writes
        // eight 1s and two 0s. The shift comes before the write protect test, so the register
        // empties even when no cell is changed.
        const auto bit = static_cast<uint8_t>(register_ >> 7);
        register_ = static_cast<uint8_t>(register_ << 1);
        if (drive.writeProtected) {
            return;
        }
        std::vector<uint8_t>& cells = drive.tracks[static_cast<size_t>(drive.quarterTrack)];
        if (cells.empty()) {
            cells.assign(options_.cellsPerTurn, 0);
        }
        cells[angle] = bit;
        ++drive.cellsWritten;
        if (!settled(drive, at) && drive.unsettledCells++ == 0) {
            drive.firstUnsettledCycle = at;
        }
    } else if (!q6_) {
        const uint8_t bit = readBit(drive, angle);
        if ((register_ & 0x80) != 0) {
            // A whole nibble is held: zeros are dropped, a 1 starts the next.
            if (bit != 0) {
                register_ = 1;
            }
        } else {
            register_ = static_cast<uint8_t>(register_ << 1 | bit);
            if ((register_ & 0x80) != 0) {
                held_ = register_;
                // The nibble is first visible in the cycle after `at`: completed at 31, it is held
                // for cycles 32 to 39, though a 1 at 35 has by then restarted the register.
                heldUntil_ = at + 1 + 8;
            }
        }
    }
}

void Disk2::catchUp(uint64_t cycle) {
    // Cycle 11 gives 2: cells 0 and 1 have passed, while cell 2, due in cycle 11 itself, waits
    // until after the access.
    const uint64_t end = cycle / kCyclesPerCell;
    if (end <= nextCell_) {
        return;
    }
    // motorOn_ changes only in switchAt, after this catch-up, so a motor stopped for the first
    // cell is stopped for the rest; one that runs out midway is caught cell by cell in passCell.
    if (!motorRunning(nextCell_ * kCyclesPerCell + kCyclesPerCell - 1)) {
        nextCell_ = end;  // stopped all along: nothing passes
        return;
    }
    for (uint64_t cell = nextCell_; cell < end; ++cell) {
        passCell(cell);
    }
    nextCell_ = end;
}

void Disk2::switchAt(uint16_t address, uint64_t cycle) {
    const int which = address & 0x0F;
    DiskDrive& drive = current();
    const bool running = motorRunning(cycle);
    if (running) {
        moveHead(drive, cycle);
    }
    if (which < 8) {
        phases_[static_cast<size_t>(which >> 1)] = (which & 1) != 0;
        if (running) {
            startMoving(drive, cycle);
        }
        return;
    }
    switch (which) {
        case 0x8:
            if (motorOn_) {
                motorOn_ = false;
                motorStopsAt_ = cycle + options_.motorRunOnCycles;
            }
            break;
        case 0x9:
            motorOn_ = true;
            if (!running) {
                startMoving(drive, cycle);
            }
            break;
        case 0xA:
        case 0xB: {
            const int number = which == 0xA ? 1 : 2;
            if (number != selected_) {
                // The phases are common to both drives: the old one stops where it is and the new
                // one feels whichever magnets are on.
                drive.moving = false;
                selected_ = number;
                if (running) {
                    startMoving(current(), cycle);
                }
            }
            break;
        }
        case 0xC:
            q6_ = false;
            break;
        case 0xD:
            q6_ = true;
            break;
        case 0xE:
            q7_ = false;
            break;
        default:
            q7_ = true;
            break;
    }
}

uint8_t Disk2::read(uint16_t address, uint64_t cycle) {
    catchUp(cycle);
    switchAt(address, cycle);
    if ((address & 1) != 0) {
        return static_cast<uint8_t>(random_());  // nothing drives the bus
    }
    if (q7_) {
        return register_;
    }
    if (q6_) {
        return current().writeProtected ? 0x80 : 0x00;
    }
    if ((register_ & 0x80) == 0 && cycle < heldUntil_) {
        return held_;
    }
    return register_;
}

void Disk2::write(uint16_t address, uint8_t value, uint64_t cycle) {
    catchUp(cycle);
    switchAt(address, cycle);
    // The switch has already acted, so a store to the odd address that sets q6_ loads the register
    // in that same access if q7_ is set.
    if (q6_ && q7_) {
        register_ = value;
    }
}

}  // namespace model
