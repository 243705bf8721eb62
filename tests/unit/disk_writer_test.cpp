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
    uint64_t settleCycles = DiskOptions{}.settleCycles;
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
        options.settleCycles = setup.settleCycles;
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
// cycle. Logs each speed's turn, stream and margins. Gap 3 stays 120 cells
// at any speed: a data field and its gap 2 (2852 cells) written again later
// by a drive up to 4.2 % faster than this one still end inside it.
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
    const SectorBytes zeros{};
    const double rewritten = kLayout.gap2 * 10 + 8.0 * static_cast<double>(dataField(zeros).size());
    std::printf(
        "gap 3: %d cells at any speed; a gap 2 and data field (%.0f cells) written again later "
        "end inside it from a drive up to %.1f %% faster, %.1f %% leaving 4 sync bytes\n",
        kLayout.gap3 * 10, rewritten, kLayout.gap3 * 10 / rewritten * 100,
        (kLayout.gap3 - 4) * 10 / rewritten * 100);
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
        // A track's time, prepared, stepped to, settled, written and
        // checked, from the passes within the first chunk.
        const std::vector<LoadLog::Pass>& passes = bench.log.passes;
        const double trackSeconds =
            static_cast<double>(passes[8].loads[0].cycle - passes[0].loads[0].cycle) / 8 /
            meanCyclesPerSecond(kNtscClock);
        std::printf(
            "drive at %+.0f %%, %s: a turn of %d cells, a stream of %d; it runs %d cells past "
            "its start and leaves %d of gap 1's %d (%d sync bytes) before sector 0; a track "
            "every %.3f s, the disk in %.2f s\n",
            (c.speed - 1) * 100, nameOf(c.timing), turn, stream, stream - turn,
            gap1 - (stream - turn), gap1, (gap1 - (stream - turn)) / 10, trackSeconds,
            static_cast<double>(result.cycle) / meanCyclesPerSecond(kNtscClock));
        EXPECT_GT(stream - turn, 100);
        EXPECT_GT(gap1 - (stream - turn), 100);
    }
}

// Another drive and other slots, and an old disk: a disk that holds another
// image's tracks on its tracks and noise between them. Whatever was there,
// the disk reads back as the image with every sector once (an old sector
// left on a track would read twice), and the other drive is not touched.
TEST(DiskWriter, WritesAnyDriveAndSlotOverOldData) {
    struct Case {
        const char* name;
        int slot;
        int drive;
        uint8_t volume;
        bool oldData;
    };
    const Case cases[] = {
        {"slot 6, drive 2", 6, 2, kDefaultVolume, false},
        {"slot 5, drive 1, volume 1", 5, 1, 1, false},
        {"slot 7, drive 2, volume 17", 7, 2, 17, false},
        {"a disk with other data", 6, 1, kDefaultVolume, true},
    };
    const std::vector<uint8_t> image = randomImage(3);
    const std::vector<uint8_t> old = randomImage(4);
    uint32_t seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterSetup setup;
        setup.slot = c.slot;
        setup.drive = c.drive;
        setup.volume = c.volume;
        setup.seed = seed++;
        Bench bench(setup, image);
        DiskDrive& drive = bench.drive();
        std::vector<std::vector<uint8_t>> before(kQuarterTracks);
        if (c.oldData) {
            const std::vector<std::vector<uint8_t>> tracks =
                imageTracks(old, kDefaultVolume, SectorOrder::Dos33, bench.disk.cellsPerTurn());
            std::mt19937 random(5);
            for (int quarterTrack = 0; quarterTrack < kQuarterTracks; ++quarterTrack) {
                std::vector<uint8_t>& cells = before[static_cast<size_t>(quarterTrack)];
                if (quarterTrack % 4 == 0 && quarterTrack / 4 < kTracksPerDisk) {
                    cells = tracks[static_cast<size_t>(quarterTrack / 4)];
                } else {
                    cells.resize(bench.disk.cellsPerTurn());
                    for (uint8_t& cell : cells) {
                        cell = static_cast<uint8_t>(random() & 1);
                    }
                }
            }
            drive.tracks = before;
        }
        const RunResult result = bench.run();
        ASSERT_EQ(result.end, RunEnd::Monitor) << std::hex << result.pc;
        EXPECT_EQ(bench.machine->screenText(), "\nDISK WRITTEN\n");
        const DecodedImage decoded = decodeImage(bench.tracks(), c.volume, SectorOrder::Dos33);
        EXPECT_TRUE(decoded.reports.empty()) << reportsText(decoded);
        EXPECT_TRUE(decoded.image == image);
        expectPassesAreTheFormat(bench, SectorOrder::Dos33, c.volume);
        EXPECT_EQ(bench.disk.drive(3 - c.drive).cellsWritten, 0u);
        EXPECT_EQ(drive.unsettledCells, 0u);
        for (int quarterTrack = 0; quarterTrack < kQuarterTracks; ++quarterTrack) {
            if (quarterTrack % 4 != 0 || quarterTrack / 4 >= kTracksPerDisk) {
                EXPECT_EQ(drive.tracks[static_cast<size_t>(quarterTrack)],
                          before[static_cast<size_t>(quarterTrack)])
                    << quarterTrack;
            }
        }
    }
}

// On a write-protected disk the writer beeps, says so and ends in the
// monitor, before any chunk, with no cell written and the head where it was.
TEST(DiskWriter, StopsAtAWriteProtectedDisk) {
    for (const int drive : {1, 2}) {
        SCOPED_TRACE("drive " + std::to_string(drive));
        WriterSetup setup;
        setup.drive = drive;
        Bench bench(setup, randomImage(6));
        bench.drive().writeProtected = true;
        const int start = bench.drive().quarterTrack;
        const RunResult result = bench.run();
        ASSERT_EQ(result.end, RunEnd::Monitor) << std::hex << result.pc;
        EXPECT_EQ(bench.machine->screenText(), "\nWRITE PROTECTED\n");
        EXPECT_EQ(bench.machine->bellCount(), 1u);
        EXPECT_EQ(bench.next, 0u);
        EXPECT_TRUE(bench.log.passes.empty());
        EXPECT_EQ(bench.drive().cellsWritten, 0u);
        EXPECT_EQ(bench.drive().quarterTrack, start);
        for (const std::vector<uint8_t>& cells : bench.drive().tracks) {
            EXPECT_TRUE(cells.empty());
        }
    }
}

namespace {

// The cells of a track that reads right but for one sector: its bytes
// changed and laid in a field that checks (a stale sector), or a few cells
// flipped in its data field, or in its address field (a sector the check
// never finds, so that it must give up searching).
enum class Fault { StaleSector, FlippedCells, LostAddressField };
constexpr int kFaultySector = 9;

std::vector<uint8_t> faultyTrack(const Bench& bench, int track, Fault fault) {
    std::array<SectorBytes, kSectorsPerTrack> sectors =
        trackSectors(bench.image, bench.setup.order, track);
    if (fault == Fault::StaleSector) {
        sectors[kFaultySector][100] ^= 0x40;
    }
    std::vector<uint8_t> pass =
        sectorCells(bench.setup.volume, static_cast<uint8_t>(track), sectors, kLayout);
    const size_t addressField = static_cast<size_t>(kLayout.gap1 * 10 + kFaultySector * 3084);
    if (fault != Fault::StaleSector) {
        const size_t from = addressField + (fault == Fault::FlippedCells ? 172 + 800 : 30);
        for (size_t cell = from; cell < from + 6; ++cell) {
            pass[cell] ^= 1;
        }
    }
    return trackOfCells(pass, bench.disk.cellsPerTurn());
}

}  // namespace

// A track spoilt after it is written, before its check: once, it is written
// again and the disk ends right; every time, the writer gives up on it after
// the second write and names it in TRACKS FAILED. A stale sector whose own
// checksum is right fails as surely as flipped cells, and a sector never
// found ends the check too.
TEST(DiskWriter, RewritesATrackThatFailsItsCheckAndNamesOneThatFailsTwice) {
    struct Case {
        const char* name;
        Fault fault;
        std::vector<int> alwaysBad;  // tracks spoilt at every check
        int onceBad;                 // a track spoilt at its first check only, or -1
        std::string screen;
    };
    const Case cases[] = {
        {"a stale sector once", Fault::StaleSector, {}, 12, "\nDISK WRITTEN\n"},
        {"flipped cells once", Fault::FlippedCells, {}, 0, "\nDISK WRITTEN\n"},
        {"a stale sector always", Fault::StaleSector, {5}, -1, "\nTRACKS FAILED: 5\n"},
        {"flipped cells always, and another once",
         Fault::FlippedCells,
         {17, 34},
         20,
         "\nTRACKS FAILED: 17 34\n"},
        {"a lost address field once", Fault::LostAddressField, {}, 33, "\nDISK WRITTEN\n"},
        {"a lost address field always", Fault::LostAddressField, {2}, -1, "\nTRACKS FAILED: 2\n"},
    };
    const std::vector<uint8_t> image = randomImage(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterSetup setup;
        Bench bench(setup, image);
        std::vector<int> checks(kTracksPerDisk);
        bench.onCheck = [&](Bench& b) {
            const int track = b.trackUnderHead();
            const bool always =
                std::find(c.alwaysBad.begin(), c.alwaysBad.end(), track) != c.alwaysBad.end();
            if (always || (track == c.onceBad && checks[static_cast<size_t>(track)] == 0)) {
                b.drive().tracks[static_cast<size_t>(4 * track)] = faultyTrack(b, track, c.fault);
            }
            ++checks[static_cast<size_t>(track)];
        };
        const RunResult result = bench.run();
        ASSERT_EQ(result.end, RunEnd::Monitor) << std::hex << result.pc;
        EXPECT_EQ(bench.machine->screenText(), c.screen);
        for (int track = 0; track < kTracksPerDisk; ++track) {
            const bool always =
                std::find(c.alwaysBad.begin(), c.alwaysBad.end(), track) != c.alwaysBad.end();
            EXPECT_EQ(checks[static_cast<size_t>(track)], always || track == c.onceBad ? 2 : 1)
                << track;
        }
        const DecodedImage decoded =
            decodeImage(bench.tracks(), kDefaultVolume, SectorOrder::Dos33);
        std::vector<int> badTracks;
        for (const TrackReport& report : decoded.reports) {
            if (badTracks.empty() || badTracks.back() != report.track) {
                badTracks.push_back(report.track);
            }
        }
        if (c.fault != Fault::StaleSector) {
            EXPECT_EQ(badTracks, c.alwaysBad) << reportsText(decoded);
        } else {
            EXPECT_TRUE(decoded.reports.empty()) << reportsText(decoded);  // stale, but it checks
        }
        std::vector<uint8_t> expected = image;
        for (const int track : c.alwaysBad) {
            const auto at =
                static_cast<long>(imageOffset(SectorOrder::Dos33, track, kFaultySector));
            if (c.fault == Fault::StaleSector) {
                expected[static_cast<size_t>(at) + 100] ^= 0x40;
            } else {
                std::fill_n(expected.begin() + at, kSectorBytes, 0);  // the decoder's zeros
            }
        }
        EXPECT_TRUE(decoded.image == expected);
        expectPassesAreTheFormat(bench, SectorOrder::Dos33, kDefaultVolume);
    }
}

// A chunk that fails its tape check is skipped with a beep and its tracks
// named, the others are written, and the list at the end names its tracks;
// the writer run again with that chunk alone writes them onto the same disk.
TEST(DiskWriter, SkipsAChunkThatFailedOnTapeAndWritesItWhenReplayed) {
    const std::vector<uint8_t> image = randomImage(8);
    WriterSetup setup;
    setup.chunks = wholeDisk();
    setup.chunks[1].tapeError = true;
    Bench first(setup, image);
    ASSERT_EQ(first.run().end, RunEnd::Monitor);
    EXPECT_EQ(first.machine->screenText(),
              "\nTAPE ERROR: 9 10 11 12 13 14 15 16 17\n"
              "\nTRACKS FAILED: 9 10 11 12 13 14 15 16 17\n");
    EXPECT_EQ(first.machine->bellCount(), 1u);
    for (int track = 0; track < kTracksPerDisk; ++track) {
        EXPECT_EQ(first.drive().tracks[static_cast<size_t>(4 * track)].empty(),
                  track >= 9 && track <= 17)
            << track;
    }

    WriterSetup again = setup;
    again.chunks = {{9, 9}};
    again.seed = 2;
    Bench second(again, image);
    second.drive().tracks = first.drive().tracks;
    ASSERT_EQ(second.run().end, RunEnd::Monitor);
    EXPECT_EQ(second.machine->screenText(), "\nDISK WRITTEN\n");
    EXPECT_EQ(second.log.passes.size(), 9u);
    const DecodedImage decoded = decodeImage(second.tracks(), kDefaultVolume, SectorOrder::Dos33);
    EXPECT_TRUE(decoded.reports.empty()) << reportsText(decoded);
    EXPECT_TRUE(decoded.image == image);
}

// The head is given time to settle before each write: no cell of a whole
// disk is written unsettled at the drive's 15 ms, nor at 24 ms, while a
// drive that takes longer than the writer waits is flagged, so the check
// can fail.
TEST(DiskWriter, WritesOnlyOnceTheHeadHasSettled) {
    struct Case {
        double settleMs;
        bool flagged;
    };
    for (const Case c : {Case{15, false}, Case{24, false}, Case{40, true}}) {
        SCOPED_TRACE(std::to_string(c.settleMs) + " ms");
        WriterSetup setup;
        setup.chunks = {{0, 9}};
        Bench bench(setup, randomImage(9));
        // Not the default's own options: the disk is made again with the
        // settling time.
        DiskOptions options = Bench::options(setup);
        options.settleCycles =
            static_cast<uint64_t>(c.settleMs / 1000 * meanCyclesPerSecond(kNtscClock));
        bench.disk = Disk2(setup.slot, options);
        ASSERT_EQ(bench.run().end, RunEnd::Monitor);
        EXPECT_EQ(bench.drive().unsettledCells > 0, c.flagged) << bench.drive().unsettledCells;
    }
}

// Run with the receiver in place, the writer takes the tracks already in
// memory at $2800, as CHFIRST and CHCOUNT name them, and only those.
TEST(DiskWriter, WritesTheTracksAlreadyInMemory) {
    const std::vector<uint8_t> image = randomImage(11);
    WriterSetup setup;
    Bench bench(setup, image);
    const std::vector<uint8_t> code = writerCode();
    std::copy_n(code.begin() + (kReceiverJump - kStart), 3,
                bench.machine->memory.begin() + kReceiverJump);
    bench.machine->memory[kChunkFirst] = 20;
    bench.machine->memory[kChunkCount] = 3;
    std::copy_n(image.begin() + 20 * kTrackBytes, 3 * kTrackBytes,
                bench.machine->memory.begin() + kChunkTracks);
    ASSERT_EQ(bench.run().end, RunEnd::Monitor);
    EXPECT_EQ(bench.machine->screenText(), "\nDISK WRITTEN\n");
    EXPECT_EQ(bench.next, 0u);
    ASSERT_EQ(bench.log.passes.size(), 3u);
    expectPassesAreTheFormat(bench, SectorOrder::Dos33, kDefaultVolume);
    for (int track = 0; track < kTracksPerDisk; ++track) {
        EXPECT_EQ(bench.drive().tracks[static_cast<size_t>(4 * track)].empty(),
                  track < 20 || track > 22)
            << track;
    }
}
