// The disk writer of 6502/disk_writer.s, run on the 6502 model with the
// Disk II model: the tracks it leaves are read back by the DOS 3.3 track
// decoder and must equal the image, sector for sector; every load of the
// write register is logged and must rebuild the format's own stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/model/apple2_run.h"
#include "tests/model/disk2.h"
#include "tests/model/dos33_track.h"

using namespace model;

namespace {

// The writer's fixed addresses, as its source gives them.
constexpr uint16_t kStart = 0x0800;
constexpr uint16_t kReceiverJump = 0x0803;
constexpr uint16_t kCheckJump = 0x0806;
constexpr uint16_t kSlot16 = 0x0809;
constexpr uint16_t kDrive = 0x080A;
constexpr uint16_t kVolume = 0x080B;
constexpr uint16_t kOrder = 0x080C;
constexpr uint16_t kChunkFirst = 0x080D;
constexpr uint16_t kChunkCount = 0x080E;
constexpr uint16_t kChunkTracks = 0x2800;
constexpr size_t kTrackBytes = kSectorsPerTrack * kSectorBytes;
constexpr int kMostTracksAChunk = 9;
// Where the test's receiver sits in place of the recording's loader.
constexpr uint16_t kTestReceiver = 0x0300;

// The layout the writer's source gives: gaps 1, 2 and 3 in sync bytes.
constexpr TrackLayout kLayout{340, 6, 12};

std::vector<uint8_t> writerCode() {
    std::ifstream file(TAPE_6502_DIR "/disk_writer.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> randomImage(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> image(kImageBytes);
    for (uint8_t& byte : image) {
        byte = static_cast<uint8_t>(random());
    }
    return image;
}

const char* nameOf(CpuTiming timing) {
    return timing == CpuTiming::Nmos6502 ? "6502" : "65C02";
}

// Between the processor and the card: every load of the write register
// (a store with Q6 on, at +D or +F) with its cycle, the track under the
// head, and where each pass ends (Q7 off, at +E).
class LoadLog final : public Bus {
  public:
    explicit LoadLog(Disk2& disk, int drive) : disk_(disk), drive_(drive) {}
    struct Load {
        uint64_t cycle;
        uint8_t value;
    };
    struct Pass {
        int quarterTrack;
        std::vector<Load> loads;
        uint64_t end = 0;
    };
    std::vector<Pass> passes;

    uint8_t read(uint16_t address, uint64_t cycle) override {
        if ((address & 0xF) == 0xE && open_) {
            passes.back().end = cycle;
            open_ = false;
        }
        return disk_.read(address, cycle);
    }
    void write(uint16_t address, uint8_t value, uint64_t cycle) override {
        const int which = address & 0xF;
        if (which == 0xF && !open_) {
            passes.push_back({disk_.drive(drive_).quarterTrack, {}});
            open_ = true;
        }
        if (open_ && (which == 0xD || which == 0xF)) {
            passes.back().loads.push_back({cycle, value});
        }
        disk_.write(address, value, cycle);
    }

  private:
    Disk2& disk_;
    int drive_;
    bool open_ = false;
};

// A pass's cells as its loads leave them: each value's 8 bits, then zeros
// up to the next load. Empty when a load is not 32 cycles after the one
// before (40 after a sync byte).
std::vector<uint8_t> cellsOfPass(const LoadLog::Pass& pass, std::string& why) {
    std::vector<uint8_t> cells;
    for (size_t i = 0; i < pass.loads.size(); ++i) {
        const bool last = i + 1 == pass.loads.size();
        const uint64_t interval =
            last ? 40 : pass.loads[i + 1].cycle - pass.loads[i].cycle;  // the last, a sync byte
        const uint8_t value = pass.loads[i].value;
        if (interval != 32 && !(interval == 40 && value == 0xFF)) {
            char text[80];
            std::snprintf(text, sizeof text, "load %zu, of $%02X, lasts %llu cycles", i, value,
                          static_cast<unsigned long long>(interval));
            why = text;
            return {};
        }
        appendNibbles(cells, std::vector<uint8_t>{value});
        cells.insert(cells.end(), interval / kCyclesPerCell - 8, 0);
    }
    return cells;
}

std::array<SectorBytes, kSectorsPerTrack> trackSectors(const std::vector<uint8_t>& image,
                                                       SectorOrder order, int track) {
    std::array<SectorBytes, kSectorsPerTrack> sectors{};
    for (int p = 0; p < kSectorsPerTrack; ++p) {
        const size_t offset = imageOffset(order, track, p);
        std::copy_n(image.begin() + static_cast<long>(offset), kSectorBytes,
                    sectors[static_cast<size_t>(p)].begin());
    }
    return sectors;
}

struct Chunk {
    int first;
    int count;
    bool tapeError = false;
};

// The whole disk in chunks of at most 9 tracks, as the recording sends it.
std::vector<Chunk> wholeDisk() {
    std::vector<Chunk> chunks;
    for (int first = 0; first < kTracksPerDisk; first += kMostTracksAChunk) {
        chunks.push_back({first, std::min(kMostTracksAChunk, kTracksPerDisk - first)});
    }
    return chunks;
}

struct WriterSetup {
    CpuTiming timing = CpuTiming::Nmos6502;
    double speed = 1.0;
    int slot = 6;
    int drive = 1;
    SectorOrder order = SectorOrder::Dos33;
    uint8_t volume = kDefaultVolume;
    std::vector<Chunk> chunks = wholeDisk();
    uint32_t seed = 1;
};

// An Apple II with the writer at $0800, the card in the setup's slot, and
// a receiver of the test's own that hands over the image's chunks in turn.
// `onCheck` runs each time the writer starts checking a track.
struct Bench {
    explicit Bench(const WriterSetup& setup, const std::vector<uint8_t>& image)
        : setup(setup),
          image(image),
          machine(std::make_unique<Apple2>(setup.timing)),
          disk(setup.slot, options(setup)),
          log(disk, setup.drive) {
        machine->fillAsMonitor(setup.seed);
        machine->place(kStart, writerCode());
        machine->memory[kSlot16] = static_cast<uint8_t>(16 * setup.slot);
        machine->memory[kDrive] = static_cast<uint8_t>(setup.drive);
        machine->memory[kVolume] = setup.volume;
        machine->memory[kOrder] = setup.order == SectorOrder::ProDos ? 1 : 0;
        machine->memory[kReceiverJump + 1] = kTestReceiver & 0xFF;
        machine->memory[kReceiverJump + 2] = kTestReceiver >> 8;
        machine->attach(disk.switches(), log);
        machine->addRoutine(kTestReceiver, [this](Apple2& m) { receive(m); });
        machine->addStop(kCheckJump);
        const AddressRange allowed[] = {{0x00FA, 0x00FF}, {0x0100, 0x01FF}, {0x0800, 0x27FF}};
        machine->watchWrites(allowed);
    }
    static DiskOptions options(const WriterSetup& setup) {
        DiskOptions options;
        options.cellsPerTurn = cellsPerTurnAt(setup.speed);
        options.seed = setup.seed;
        return options;
    }
    void receive(Apple2& m) {
        Registers& registers = m.cpu.registers;
        registers.p = static_cast<uint8_t>(registers.p & ~kFlagCarry);
        if (next == setup.chunks.size()) {
            m.memory[kChunkCount] = 0;
            return;
        }
        const Chunk& chunk = setup.chunks[next++];
        m.memory[kChunkFirst] = static_cast<uint8_t>(chunk.first);
        m.memory[kChunkCount] = static_cast<uint8_t>(chunk.count);
        if (chunk.tapeError) {
            registers.p |= kFlagCarry;
            return;
        }
        std::copy_n(image.begin() + static_cast<long>(chunk.first * kTrackBytes),
                    chunk.count * kTrackBytes, m.memory.begin() + kChunkTracks);
    }
    RunResult run() {
        RunResult result = machine->call(kStart, 0, kBudget);
        while (result.end == RunEnd::ReachedStop) {
            if (onCheck) {
                onCheck(*this);
            }
            result = machine->resume(kBudget);
        }
        return result;
    }
    DiskDrive& drive() { return disk.drive(setup.drive); }
    int trackUnderHead() { return drive().quarterTrack / 4; }
    std::vector<std::vector<uint8_t>> tracks() const {
        std::vector<std::vector<uint8_t>> cells;
        for (int track = 0; track < kTracksPerDisk; ++track) {
            cells.push_back(disk.trackCells(setup.drive, 4 * track));
        }
        return cells;
    }

    static constexpr uint64_t kBudget = 60'000'000;  // a minute of the machine's time
    WriterSetup setup;
    std::vector<uint8_t> image;
    std::unique_ptr<Apple2> machine;
    Disk2 disk;
    LoadLog log;
    size_t next = 0;
    std::function<void(Bench&)> onCheck;
};

std::string reportsText(const DecodedImage& decoded) {
    std::string text;
    for (const TrackReport& r : decoded.reports) {
        text += "track " + std::to_string(r.track) + " " + faultName(r.report.fault) + " " +
                std::to_string(r.report.sector) + " (" + r.report.why + "); ";
    }
    return text;
}

// Checks every pass the writer made: its loads exactly timed, and its cells
// the format's stream for the track under the head.
void expectPassesAreTheFormat(const Bench& bench, SectorOrder order, uint8_t volume) {
    ASSERT_FALSE(bench.log.passes.empty());
    for (const LoadLog::Pass& pass : bench.log.passes) {
        const int track = pass.quarterTrack / 4;
        SCOPED_TRACE("the pass on track " + std::to_string(track));
        ASSERT_EQ(pass.quarterTrack % 4, 0);
        std::string why;
        const std::vector<uint8_t> cells = cellsOfPass(pass, why);
        ASSERT_FALSE(cells.empty()) << why;
        EXPECT_EQ(cells, sectorCells(volume, static_cast<uint8_t>(track),
                                     trackSectors(bench.image, order, track), kLayout));
        // Q7 goes off once the last sync byte's 10 cells are out.
        const uint64_t last = pass.loads.back().cycle;
        EXPECT_GE(pass.end, last + 39);
        EXPECT_LE(pass.end, last + 43);
    }
}

// Only the tracks' own quarter tracks were written, and none of them while
// the head moved or settled.
void expectOnlyWholeTracksWritten(const DiskDrive& drive) {
    for (int quarterTrack = 0; quarterTrack < kQuarterTracks; ++quarterTrack) {
        if (quarterTrack % 4 != 0) {
            EXPECT_TRUE(drive.tracks[static_cast<size_t>(quarterTrack)].empty()) << quarterTrack;
        }
    }
    EXPECT_EQ(drive.unsettledCells, 0u);
}

}  // namespace

// The writer's bytes fit below its buffers at $1000.
TEST(DiskWriter, FitsBelowItsBuffers) {
    const std::vector<uint8_t> code = writerCode();
    EXPECT_GT(code.size(), 1000u);
    EXPECT_LE(code.size(), 0x0800u);
    std::printf("the writer: %zu bytes at $0800-$%04zX\n", code.size(), 0x0800 + code.size() - 1);
}

// A whole random image written in its four chunks at each drive speed, on
// both processors and in both orders: the disk reads back as the image,
// every sector once, and every pass is the format's stream, timed to the
// cycle. Logs each speed's turn, stream and margins.
TEST(DiskWriter, WritesAWholeImageAtEachSpeed) {
    struct Case {
        CpuTiming timing;
        double speed;
        SectorOrder order;
    };
    const Case cases[] = {
        {CpuTiming::Nmos6502, 0.97, SectorOrder::Dos33},
        {CpuTiming::Nmos6502, 1.0, SectorOrder::Dos33},
        {CpuTiming::Nmos6502, 1.03, SectorOrder::Dos33},
        {CpuTiming::Cmos65C02, 0.97, SectorOrder::ProDos},
        {CpuTiming::Cmos65C02, 1.0, SectorOrder::ProDos},
        {CpuTiming::Cmos65C02, 1.03, SectorOrder::ProDos},
    };
    const std::vector<uint8_t> image = randomImage(29);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.timing)) + " at " + std::to_string(c.speed));
        WriterSetup setup;
        setup.timing = c.timing;
        setup.speed = c.speed;
        setup.order = c.order;
        Bench bench(setup, image);
        const RunResult result = bench.run();
        ASSERT_EQ(result.end, RunEnd::Monitor) << std::hex << result.pc;
        EXPECT_EQ(bench.machine->screenText(), "\nDISK WRITTEN\n");
        const DecodedImage decoded = decodeImage(bench.tracks(), kDefaultVolume, c.order);
        EXPECT_TRUE(decoded.reports.empty()) << reportsText(decoded);
        EXPECT_TRUE(decoded.image == image);
        EXPECT_EQ(bench.log.passes.size(), static_cast<size_t>(kTracksPerDisk));
        expectPassesAreTheFormat(bench, c.order, kDefaultVolume);
        expectOnlyWholeTracksWritten(bench.drive());

        const auto stream =
            static_cast<int>(sectorCells(0, 0, trackSectors(image, c.order, 0), kLayout).size());
        const auto turn = static_cast<int>(bench.disk.cellsPerTurn());
        const int gap1 = kLayout.gap1 * 10;
        std::printf(
            "drive at %+.0f %%, %s: a turn of %d cells, a stream of %d; it runs %d cells past "
            "its start and leaves %d of gap 1's %d (%d sync bytes) before sector 0; gap 3 is "
            "%d cells; %.2f s\n",
            (c.speed - 1) * 100, nameOf(c.timing), turn, stream, stream - turn,
            gap1 - (stream - turn), gap1, (gap1 - (stream - turn)) / 10, kLayout.gap3 * 10,
            static_cast<double>(result.cycle) / meanCyclesPerSecond(kNtscClock));
        EXPECT_GT(stream - turn, 100);
        EXPECT_GT(gap1 - (stream - turn), 100);
    }
}
