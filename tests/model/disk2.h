// A Disk II controller card and its two drives, modelled from the
// controller's documented behaviour, to run disk code on the Apple2 model:
// attach it at switches() and let the 6502 reach it as the card's soft
// switches. Each quarter track is a circular stream of bit cells, one cell
// every 4 CPU cycles; the head reads and writes only the stream under it, so
// a track written half a track off is not read at the track. Tests read and
// set the streams directly and check what the code wrote, and when. The
// disk's angle runs on with the cycles; cells pass only while the motor runs.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/model/apple2_clock.h"
#include "tests/model/apple2_run.h"
#include "tests/model/cpu6502.h"

namespace model {

inline constexpr uint64_t kCyclesPerCell = 4;
// One turn at 300 rpm, 0.2 s, at the machine's mean clock.
inline constexpr uint32_t kCellsPerTurn = 51'024;
// The head's travel, 40 tracks: track 0's stop below, the last quarter
// track above.
inline constexpr int kQuarterTracks = 160;

// Cells a turn for a drive that runs at `speed` times 300 rpm (0.97 is 3 %
// slow: a longer turn, more cells).
uint32_t cellsPerTurnAt(double speed, const Apple2Clock& clock = kNtscClock);

struct DiskOptions {
    uint32_t cellsPerTurn = kCellsPerTurn;
    // The heads' start, the disks' angle and the read amplifier's noise.
    uint32_t seed = 1;
    // The head moves a quarter track in 1.25 ms while the phases pull it,
    // and settles 15 ms after its last move; a cell written before then is
    // flagged.
    uint64_t quarterStepCycles = 1'276;
    uint64_t settleCycles = 15'307;
    // The motor runs on for about 1 s after it is switched off.
    uint64_t motorRunOnCycles = 1'020'484;
};

// One drive: its disk and its head. The model keeps the motion fields; a
// test reads the rest and may set the disk before the run.
struct DiskDrive {
    bool writeProtected = false;
    // Each quarter track's cells by angle, 1 a flux transition; empty: never
    // written, which reads as noise.
    std::vector<std::vector<uint8_t>> tracks = std::vector<std::vector<uint8_t>>(kQuarterTracks);
    int quarterTrack = 0;  // under the head

    // Cells written, and of them those written while the head moved or
    // settled, with the cycle of the first such cell.
    uint64_t cellsWritten = 0;
    uint64_t unsettledCells = 0;
    uint64_t firstUnsettledCycle = 0;

    // The model's: the cell under the head at cycle 0, and the head's motion.
    uint32_t angleAtStart = 0;
    bool moving = false;
    uint64_t nextStepCycle = 0;  // when a move under way reaches the next quarter track
    uint64_t lastMoveCycle = 0;  // when the head last started or made a move
    bool everMoved = false;
};

class Disk2 final : public Bus {
  public:
    explicit Disk2(int slot = 6, const DiskOptions& options = {});

    // $C080 + 16 * slot to +15.
    AddressRange switches() const;
    DiskDrive& drive(int number);  // 1 or 2
    const DiskDrive& drive(int number) const;
    uint32_t cellsPerTurn() const { return options_.cellsPerTurn; }

    // A quarter track's cells by angle, zeros where it was never written.
    std::vector<uint8_t> trackCells(int number, int quarterTrack) const;
    // Brings the model up to `cycle`, for a test that looks between accesses.
    void update(uint64_t cycle) { catchUp(cycle); }
    bool motorRunning(uint64_t cycle) const;
    int selectedDrive() const { return selected_; }

    uint8_t read(uint16_t address, uint64_t cycle) override;
    void write(uint16_t address, uint8_t value, uint64_t cycle) override;

  private:
    void catchUp(uint64_t cycle);
    void passCell(uint64_t cell);
    void switchAt(uint16_t address, uint64_t cycle);
    void moveHead(DiskDrive& drive, uint64_t cycle);
    void startMoving(DiskDrive& drive, uint64_t cycle);
    int pull(int quarterTrack) const;
    bool settled(const DiskDrive& drive, uint64_t cycle) const;
    uint8_t readBit(const DiskDrive& drive, uint32_t angle);
    DiskDrive& current() { return drives_[selected_ - 1]; }

    uint16_t base_;
    DiskOptions options_;
    std::mt19937 random_;
    std::array<DiskDrive, 2> drives_;
    int selected_ = 1;
    std::array<bool, 4> phases_{};
    bool motorOn_ = false;
    uint64_t motorStopsAt_ = 0;  // while off: the run-on's end
    bool q6_ = false;
    bool q7_ = false;
    uint8_t register_ = 0;
    // A nibble stays readable for 8 cycles after it completes, even when
    // the next one starts at once.
    uint8_t held_ = 0;
    uint64_t heldUntil_ = 0;
    uint64_t nextCell_ = 0;  // the first cell not yet passed under the head
};

}  // namespace model
