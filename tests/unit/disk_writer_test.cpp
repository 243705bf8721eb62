// The disk writer of 6502/disk_writer.s on the whole path: the recording
// that makeDiskRecording makes, played into the 6502 model's cassette input
// from the typed line's start; the fast loader reads the writer and jumps to
// it, and the writer receives each chunk through the loader's HSET and
// SETUP and writes it onto the Disk II model. The disk is read back by the
// DOS 3.3 track decoder and must equal the image, sector for sector; every
// load of the write register is logged and must rebuild the format's own
// stream to the cycle; the writer must be back in HSET before each header,
// and done before the recording ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "6502/disk_writer_bytes.h"
#include "6502/fast_loader_bytes.h"
#include "encoder/disk_recording.h"
#include "tests/model/apple2_run.h"
#include "tests/model/disk2.h"
#include "tests/model/dos33_track.h"
#include "tests/model/wav_pcm.h"
#include "tests/unit/temporary_files.h"

using namespace model;

namespace {

// The writer's fixed addresses, as its source gives them, and the loader's
// header reader, which the writer calls for each chunk.
constexpr uint16_t kWriterStart = 0x0B00;
constexpr uint16_t kCheckJump = 0x0B06;
constexpr uint16_t kWriterLast = 0x13FF;  // its code and variables, at most
constexpr uint16_t kHeaderReader = 0x08FF;
// The layout the writer's source gives: gaps 1, 2 and 3 in sync bytes.
constexpr TrackLayout kLayout{340, 6, 12};
constexpr int kChunkTracks = 9;
// The first ROM-speed block's leader, shortened as `-p 1000` does.
constexpr int32_t kLeaderMilliseconds = 1000;
// The typed line's Return, this long after the ROM-speed part ends.
constexpr double kTypedDelaySeconds = 0.15;
// The fast format's bits, a full cycle each.
constexpr double kZeroBitSeconds = 90e-6;
constexpr double kOneBitSeconds = 160e-6;
// The loader's sync search needs 64 long halves of the gap, 32 1 bits.
constexpr double kSyncSearchSeconds = 32 * kOneBitSeconds;

// The program block's line 10 POKE 214,0:CALL 2068 and its end link, as
// Applesoft stores them at $801 ahead of the loader.
const std::vector<uint8_t> kLoadLine = {0x12, 0x08, 0x0A, 0x00, 0xB9, '2', '1',  '4',  ',', '0',
                                        ':',  0x8C, '2',  '0',  '6',  '8', 0x00, 0x00, 0x00};

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A random image but for the last sector of the first chunk (track 8,
// sector 15), all zeros and so sent as one value: every other sector of
// that chunk lies a page less one byte above its place when it is read and
// is copied down as the chunk is expanded, the most copying a chunk takes.
std::vector<uint8_t> randomImage(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> image(kImageBytes);
    for (uint8_t& byte : image) {
        byte = static_cast<uint8_t>(random());
    }
    std::fill_n(image.begin() + (9 * model::kSectorsPerTrack - 1) * model::kSectorBytes,
                model::kSectorBytes, 0);
    return image;
}

// A freshly formatted DOS 3.3 disk, from tests/tools/make_dos33_image.py.
const std::vector<uint8_t>& formattedImage(uint8_t volume) {
    static std::map<uint8_t, std::vector<uint8_t>> made;
    std::vector<uint8_t>& image = made[volume];
    if (image.empty()) {
        TemporaryFiles files;
        const std::string path = temporaryPath("dos33_" + std::to_string(volume) + ".dsk");
        files.paths.push_back(path);
        const std::string command = "python3 " TAPE_TESTS_DIR "/tools/make_dos33_image.py " + path +
                                    " --volume " + std::to_string(volume);
        EXPECT_EQ(runCommand(command), 0) << command;
        image = fileBytes(path);
        EXPECT_EQ(image.size(), kImageBytes);
    }
    return image;
}

const char* nameOf(CpuTiming timing) {
    return timing == CpuTiming::Nmos6502 ? "6502" : "65C02";
}

// A fast record's length: its sync bit, its bytes and its two check bytes,
// most significant bit first.
double recordSeconds(std::span<const uint8_t> bytes) {
    uint8_t s1 = 0x5A;
    uint8_t s2 = 0xA5;
    double seconds = kZeroBitSeconds;
    auto add = [&](uint8_t byte) {
        for (int bit = 0; bit < 8; ++bit) {
            seconds += (byte >> bit & 1) != 0 ? kOneBitSeconds : kZeroBitSeconds;
        }
    };
    for (const uint8_t byte : bytes) {
        add(byte);
        s1 = static_cast<uint8_t>(s1 + byte);
        s2 = static_cast<uint8_t>(s2 + s1);
    }
    add(s1);
    add(s2);
    return seconds;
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

std::array<SectorBytes, model::kSectorsPerTrack> trackSectors(const std::vector<uint8_t>& image,
                                                              SectorOrder order, int track) {
    std::array<SectorBytes, model::kSectorsPerTrack> sectors{};
    for (int p = 0; p < model::kSectorsPerTrack; ++p) {
        const size_t offset = imageOffset(order, track, p);
        std::copy_n(image.begin() + static_cast<long>(offset), model::kSectorBytes,
                    sectors[static_cast<size_t>(p)].begin());
    }
    return sectors;
}

// A track spoilt after it is written, before its check: one sector's bytes
// changed and laid in a field that checks (a stale sector), or a few cells
// flipped in its data field, or in its address field (a sector the check
// never finds, so that it must give up searching).
enum class Fault { StaleSector, FlippedCells, LostAddressField };
constexpr int kFaultySector = 9;

struct TrackFault {
    int track;
    Fault fault;
    bool always;  // at every check, or at the first only
};

// Damage to the tape inside one chunk's records: a few milliseconds of
// silence in its data record or in its header, or silence over both, the
// chunk lost whole; or a chunk whose records check but whose header names
// no chunk of a disk, or whose table does not fit its length.
enum class TapeDamage { None, Data, Header, Whole, Crafted };

enum class ImageKind { Random, Formatted, Zeros };

struct Row {
    std::string name;
    ImageKind image = ImageKind::Formatted;
    SectorOrder order = SectorOrder::Dos33;
    uint8_t volume = kDefaultVolume;  // of the formatted image
    FastStart start = FastStart::Monitor;
    int32_t rate = 44100;
    double speed = 1.0;  // the drive's
    CpuTiming timing = CpuTiming::Nmos6502;
    int slot = 6;
    int drive = 1;
    bool oldData = false;
    bool writeProtected = false;
    double settleMs = 15;    // the drive's settling time
    bool unsettled = false;  // a write while the head settles is flagged
    std::vector<TrackFault> faults;
    TapeDamage damage = TapeDamage::None;
    size_t damagedChunk = 0;  // 0-based
    std::string screen = "\nDISK WRITTEN\n";
    std::function<void(DiskChunk&)> craft;  // for TapeDamage::Crafted
};

// The recording as makeDiskRecording makes it (1 s before the first
// header), with the damaged chunk's header and data as the row crafts them.
DiskRecording craftedRecording(const Row& row, std::span<const uint8_t> image,
                               const DiskWriterSettings& settings) {
    DiskRecording disk;
    disk.chunks = makeDiskChunks(image);
    row.craft(disk.chunks[row.damagedChunk]);
    const std::vector<uint8_t> writer = diskWriterWith(settings);
    const FastSegment segment{kDiskWriterAddress, writer};
    std::vector<std::vector<uint8_t>> headers;
    for (const DiskChunk& chunk : disk.chunks) {
        headers.push_back(diskChunkHeaderBytes(chunk.header));
    }
    std::vector<TrailingRecord> records;
    int32_t gap = kFastOnesPerSecond;
    for (size_t k = 0; k < disk.chunks.size(); ++k) {
        records.push_back({gap, headers[k]});
        records.push_back({kFastRecordGapOnes, disk.chunks[k].payload});
        gap = static_cast<int32_t>(std::ceil(
            diskChunkPauseSeconds(disk.chunks[k].header.trackCount) * kFastOnesPerSecond));
    }
    disk.recording = makeFastRecording(row.start, {&segment, 1}, kDiskWriterAddress, row.rate,
                                       kLeaderMilliseconds, records, gap);
    for (size_t k = 0; k < records.size(); k += 2) {
        disk.chunkStarts.push_back(disk.recording.trailingStarts[k]);
    }
    return disk;
}

// What a row's run is measured as, in seconds of the machine's clock.
struct Times {
    double start = 0;              // the writer's start to its first HSET
    std::vector<double> margins;   // each HSET to its header's sync
    std::vector<double> busy;      // each chunk's data end to the next HSET (or the end)
    std::vector<double> setups;    // each chunk's work less its tracks', no fault in it
    std::vector<double> tracks;    // each track's pass start to the next track's
    std::vector<double> rewrites;  // each rewrite's cost over a track's
    double endMargin = 0;          // the writer done to the recording's end
};

double secondsOf(uint64_t cycles) {
    return static_cast<double>(cycles) / meanCyclesPerSecond(kNtscClock);
}

// An Apple II with the loader in place as the typed line's start leaves it,
// the card in the row's slot and the recording in its cassette input.
struct Bench {
    explicit Bench(const Row& row)
        : row(row),
          image(row.image == ImageKind::Random
                    ? randomImage(row.order == SectorOrder::Dos33 ? 29 : 31)
                : row.image == ImageKind::Zeros ? std::vector<uint8_t>(kImageBytes)
                                                : formattedImage(row.volume)),
          settings{static_cast<uint8_t>(row.slot), static_cast<uint8_t>(row.drive),
                   row.image == ImageKind::Formatted ? row.volume : kDefaultVolume,
                   row.order == SectorOrder::ProDos},
          disk(row.craft
                   ? craftedRecording(row, image, settings)
                   : makeDiskRecording(row.start, image, settings, row.rate, kLeaderMilliseconds)),
          signal(signalOf(disk.recording.samples, row.rate)),
          machine(std::make_unique<Apple2>(row.timing)),
          drives(row.slot, diskOptions(row)),
          log(drives, row.drive) {
        PcmSignal played = signal;
        damage(played);
        tape = std::make_unique<TapeInput>(played, TapeOptions{});
        cassette = std::make_unique<CassetteInput>(*tape, machine->clock);
        machine->fillAsMonitor(static_cast<uint32_t>(row.slot * 7 + row.drive));
        machine->attach({0xC060, 0xC060}, *cassette);
        machine->attach(drives.switches(), log);
        if (row.start == FastStart::Monitor) {
            machine->place(kFastLoaderAddress, kFastLoaderBytes);
        } else {
            std::vector<uint8_t> block = kLoadLine;
            block.insert(block.end(), kFastLoaderBytes.begin(), kFastLoaderBytes.end());
            block.push_back(0);
            machine->place(0x0801, block);
        }
        const AddressRange allowed[] = {
            {0x0006, 0x0009},
            {0x003C, 0x0043},
            {0x00EB, 0x00EF},
            {0x00FA, 0x00FF},
            {0x0100, 0x01FF},
            {kFastLoaderAddress, kFastLoaderAddress + kFastLoaderLength - 1},
            {kWriterStart, kWriterLast},
            {0x1400, 0xBBFF},
        };
        machine->watchWrites(allowed);
        machine->addStop(kWriterStart);
        machine->addStop(kHeaderReader);
        machine->addStop(kCheckJump);
        drive().writeProtected = row.writeProtected;
    }
    static DiskOptions diskOptions(const Row& row) {
        DiskOptions options;
        options.cellsPerTurn = cellsPerTurnAt(row.speed);
        options.seed = static_cast<uint32_t>(row.rate + row.slot);
        options.settleCycles =
            static_cast<uint64_t>(row.settleMs / 1000 * meanCyclesPerSecond(kNtscClock));
        return options;
    }
    static PcmSignal signalOf(const ByteBuffer& samples, int32_t rate) {
        std::vector<float> wave(static_cast<size_t>(samples.length));
        for (size_t i = 0; i < wave.size(); ++i) {
            wave[i] = (samples.data[i] - 128.0f) / 128.0f;
        }
        WavRead read = parseWav(wavBytes(wave, {static_cast<uint32_t>(rate), 8, 1}));
        EXPECT_EQ(read.error, "");
        return read.signal;
    }
    // Recording seconds: where chunk k's header record starts (its sync)
    // and where its data record ends.
    double headerSync(size_t k) const {
        const DiskChunk& chunk = disk.chunks[k];
        return disk.recording.trailingStarts[2 * k + 1] -
               recordSeconds(diskChunkHeaderBytes(chunk.header));
    }
    double dataEnd(size_t k) const {
        return disk.recording.trailingStarts[2 * k + 1] + kFastRecordGapOnes * kOneBitSeconds +
               recordSeconds(disk.chunks[k].payload);
    }
    double recordingSeconds() const {
        return static_cast<double>(disk.recording.samples.length) / row.rate;
    }
    void damage(PcmSignal& played) const {
        if (row.damage == TapeDamage::None || row.damage == TapeDamage::Crafted) {
            return;
        }
        const size_t k = row.damagedChunk;
        double from = disk.recording.trailingStarts[2 * k + 1] + 0.2;
        double seconds = 0.003;
        if (row.damage == TapeDamage::Header) {
            from = headerSync(k) + 0.002;
        } else if (row.damage == TapeDamage::Whole) {
            from = headerSync(k) - 0.05;
            seconds = dataEnd(k) + 0.01 - from;
        }
        std::fill_n(played.samples.begin() + static_cast<long>(from * row.rate),
                    static_cast<size_t>(seconds * row.rate), 0.0f);
    }

    // Runs from the typed line's Return to the monitor, handing each check
    // to onCheck and noting each HSET the writer calls.
    RunResult run() {
        const double startSeconds =
            tape->realSeconds(disk.recording.romSeconds) + kTypedDelaySeconds;
        const uint64_t start = cycleAtSeconds(machine->clock, startSeconds);
        const uint64_t end = cycleAtSeconds(machine->clock, recordingSeconds() + 5);
        return follow(machine->call(kFastLoaderAddress, start, end - start), end);
    }
    // The writer started again at the monitor, B00G, and the recording
    // played from chunk k's start half a second later, undamaged.
    RunResult replay(size_t k) {
        const double typed = secondsOf(machine->cpu.cycle) + 1;
        TapeOptions options;
        options.startSeconds = typed + 0.5 - disk.chunkStarts[k];
        *tape = TapeInput(signal, options);
        const uint64_t start = cycleAtSeconds(machine->clock, typed);
        const uint64_t end =
            cycleAtSeconds(machine->clock, options.startSeconds + recordingSeconds() + 5);
        writerStarts.clear();
        headerReads.clear();
        return follow(machine->call(kWriterStart, start, end - start), end);
    }
    RunResult follow(RunResult result, uint64_t end) {
        while (result.end == RunEnd::ReachedStop) {
            if (result.pc == kWriterStart) {
                writerStarts.push_back(result.cycle);
            } else if (result.pc == kHeaderReader && !writerStarts.empty()) {
                headerReads.push_back(result.cycle);
            } else if (result.pc == kCheckJump) {
                check();
            }
            result = machine->resume(end);
        }
        return result;
    }
    void check() {
        const int track = drive().quarterTrack / 4;
        const int count = checks[track]++;
        for (const TrackFault& f : row.faults) {
            if (f.track == track && (f.always || count == 0)) {
                drive().tracks[static_cast<size_t>(4 * track)] = faultyTrack(track, f.fault);
            }
        }
    }
    std::vector<uint8_t> faultyTrack(int track, Fault fault) const {
        std::array<SectorBytes, model::kSectorsPerTrack> sectors =
            trackSectors(image, row.order, track);
        if (fault == Fault::StaleSector) {
            sectors[kFaultySector][100] ^= 0x40;
        }
        std::vector<uint8_t> pass =
            sectorCells(settings.volume, static_cast<uint8_t>(track), sectors, kLayout);
        const size_t addressField = static_cast<size_t>(kLayout.gap1 * 10 + kFaultySector * 3084);
        if (fault != Fault::StaleSector) {
            const size_t from = addressField + (fault == Fault::FlippedCells ? 172 + 800 : 30);
            for (size_t cell = from; cell < from + 6; ++cell) {
                pass[cell] ^= 1;
            }
        }
        return trackOfCells(pass, drives.cellsPerTurn());
    }

    // The chunks whose headers the writer read with an HSET of their own:
    // all but one lost whole.
    std::vector<size_t> chunksRead() const {
        std::vector<size_t> read;
        for (size_t k = 0; k < disk.chunks.size(); ++k) {
            if (row.damage != TapeDamage::Whole || k != row.damagedChunk) {
                read.push_back(k);
            }
        }
        return read;
    }
    // The run's times, from the HSETs, the passes and the recording.
    Times times(const RunResult& result) const {
        Times t;
        const auto real = [&](double recording) { return tape->realSeconds(recording); };
        const std::vector<size_t> read = chunksRead();
        if (writerStarts.empty() || headerReads.size() != read.size()) {
            return t;
        }
        t.start = secondsOf(headerReads[0] - writerStarts[0]);
        for (size_t i = 0; i < read.size(); ++i) {
            t.margins.push_back(real(headerSync(read[i])) - secondsOf(headerReads[i]));
            const double end =
                i + 1 < read.size() ? secondsOf(headerReads[i + 1]) : secondsOf(result.cycle);
            t.busy.push_back(end - real(dataEnd(read[i])));
        }
        t.endMargin = recordingSeconds() - secondsOf(result.cycle);
        // A pass on the same track as the one before is a rewrite; a pass
        // whose next is on another track of the same chunk gives a track's
        // time, and a rewritten one that time plus its rewrite's.
        const std::vector<LoadLog::Pass>& passes = log.passes;
        std::vector<size_t> firsts;
        for (size_t i = 0; i < passes.size(); ++i) {
            if (i == 0 || passes[i].quarterTrack != passes[i - 1].quarterTrack) {
                firsts.push_back(i);
            }
        }
        struct Interval {
            double seconds;
            bool faulty;
            bool rewritten;
        };
        std::vector<Interval> intervals;
        for (size_t j = 0; j + 1 < firsts.size(); ++j) {
            const int track = passes[firsts[j]].quarterTrack / 4;
            const int next = passes[firsts[j + 1]].quarterTrack / 4;
            if (next != track + 1 || next % kChunkTracks == 0) {
                continue;  // another chunk
            }
            const bool faulty = std::any_of(row.faults.begin(), row.faults.end(),
                                            [&](const TrackFault& f) { return f.track == track; });
            intervals.push_back(
                {secondsOf(passes[firsts[j + 1]].loads[0].cycle - passes[firsts[j]].loads[0].cycle),
                 faulty, firsts[j + 1] - firsts[j] > 1});
        }
        double fewest = 1e9;
        for (const Interval& i : intervals) {
            if (!i.faulty) {
                t.tracks.push_back(i.seconds);
                fewest = std::min(fewest, i.seconds);
            }
        }
        for (const Interval& i : intervals) {
            if (i.rewritten) {
                t.rewrites.push_back(i.seconds - fewest);
            }
        }
        // A chunk's expansion and spin-up: its work less its tracks'.
        for (size_t i = 0; i < read.size() && !t.tracks.empty(); ++i) {
            const DiskChunkHeader& h = disk.chunks[read[i]].header;
            const bool clean =
                row.damage == TapeDamage::None &&
                std::none_of(row.faults.begin(), row.faults.end(), [&](const TrackFault& f) {
                    return f.track >= h.firstTrack && f.track < h.firstTrack + h.trackCount;
                });
            if (clean) {
                t.setups.push_back(t.busy[i] - h.trackCount * fewest);
            }
        }
        return t;
    }

    DiskDrive& drive() { return drives.drive(row.drive); }
    std::vector<std::vector<uint8_t>> tracks() const {
        std::vector<std::vector<uint8_t>> cells;
        for (int track = 0; track < kTracksPerDisk; ++track) {
            cells.push_back(drives.trackCells(row.drive, 4 * track));
        }
        return cells;
    }

    Row row;
    std::vector<uint8_t> image;
    DiskWriterSettings settings;
    DiskRecording disk;
    PcmSignal signal;
    std::unique_ptr<Apple2> machine;
    std::unique_ptr<TapeInput> tape;
    std::unique_ptr<CassetteInput> cassette;
    Disk2 drives;
    LoadLog log;
    std::vector<uint64_t> writerStarts;
    std::vector<uint64_t> headerReads;
    std::map<int, int> checks;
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
void expectPassesAreTheFormat(const Bench& bench) {
    ASSERT_FALSE(bench.log.passes.empty());
    for (const LoadLog::Pass& pass : bench.log.passes) {
        const int track = pass.quarterTrack / 4;
        SCOPED_TRACE("the pass on track " + std::to_string(track));
        ASSERT_EQ(pass.quarterTrack % 4, 0);
        std::string why;
        const std::vector<uint8_t> cells = cellsOfPass(pass, why);
        ASSERT_FALSE(cells.empty()) << why;
        EXPECT_EQ(cells, sectorCells(bench.settings.volume, static_cast<uint8_t>(track),
                                     trackSectors(bench.image, bench.row.order, track), kLayout));
        // Q7 goes off once the last sync byte's 10 cells are out.
        const uint64_t last = pass.loads.back().cycle;
        EXPECT_GE(pass.end, last + 39);
        EXPECT_LE(pass.end, last + 43);
    }
}

// How many checks each track gets: a faulty one two while its chunk has
// one of its two rewrites left.
std::map<int, int> expectedChecks(const Row& row) {
    std::map<int, int> checks;
    std::map<int, int> rewrites;  // by chunk
    for (int track = 0; track < kTracksPerDisk; ++track) {
        const bool faulty = std::any_of(row.faults.begin(), row.faults.end(),
                                        [&](const TrackFault& f) { return f.track == track; });
        int& used = rewrites[track / kChunkTracks];
        const bool rewritten = faulty && used < 2;
        used += rewritten ? 1 : 0;
        checks[track] = rewritten ? 2 : 1;
    }
    return checks;
}

// A row's name as a test's: its words joined by single underscores.
std::string rowName(const testing::TestParamInfo<Row>& info) {
    std::string name;
    bool gap = false;
    for (const char ch : info.param.name) {
        if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) {
            name += '_';
        }
        gap = false;
        name += ch;
    }
    return name;
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class WholePath : public testing::TestWithParam<Row> {};

}  // namespace

// The writer's bytes, as tapecast sends them, fit below its buffers.
TEST(DiskWriter, FitsBelowItsBuffers) {
    const std::vector<uint8_t> code = fileBytes(TAPE_6502_DIR "/disk_writer.bin");
    ASSERT_EQ(code.size(), kDiskWriterLength);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), kDiskWriterBytes.begin()));
    EXPECT_EQ(kDiskWriterAddress, kWriterStart);
    EXPECT_LE(kDiskWriterAddress + code.size() - 1, kWriterLast);
    std::printf("the writer: %zu bytes at $%04X-$%04zX\n", code.size(), kDiskWriterAddress,
                kDiskWriterAddress + code.size() - 1);
}

// Each row: the whole recording played in, the disk read back as the image
// (but for the row's own faults), every pass the format's stream, nothing
// written while the head moved or settled, the screen's messages, the
// writer in HSET before each header and done before the recording ends.
TEST_P(WholePath, WritesTheDisk) {
    const Row& row = GetParam();
    const auto wallStart = std::chrono::steady_clock::now();
    Bench bench(row);
    const int startQuarterTrack = bench.drive().quarterTrack;
    std::vector<std::vector<uint8_t>> before(kQuarterTracks);
    if (row.oldData) {
        // Another image's tracks on the tracks and noise between them: an
        // old sector left on a track would read twice.
        const std::vector<std::vector<uint8_t>> old = imageTracks(
            randomImage(4), kDefaultVolume, SectorOrder::Dos33, bench.drives.cellsPerTurn());
        std::mt19937 random(5);
        for (int quarterTrack = 0; quarterTrack < kQuarterTracks; ++quarterTrack) {
            std::vector<uint8_t>& cells = before[static_cast<size_t>(quarterTrack)];
            if (quarterTrack % 4 == 0 && quarterTrack / 4 < kTracksPerDisk) {
                cells = old[static_cast<size_t>(quarterTrack / 4)];
            } else {
                cells.resize(bench.drives.cellsPerTurn());
                for (uint8_t& cell : cells) {
                    cell = static_cast<uint8_t>(random() & 1);
                }
            }
        }
        bench.drive().tracks = before;
    }
    RunResult result = bench.run();
    ASSERT_EQ(result.end, RunEnd::Monitor) << std::hex << result.pc << " " << result.writeAddress
                                           << " " << bench.machine->screenText();
    EXPECT_EQ(bench.machine->screenText(), row.screen);
    ASSERT_EQ(bench.writerStarts.size(), 1u);

    if (row.writeProtected) {
        EXPECT_EQ(bench.machine->bellCount(), 1u);
        EXPECT_TRUE(bench.headerReads.empty());
        EXPECT_TRUE(bench.log.passes.empty());
        EXPECT_EQ(bench.drive().cellsWritten, 0u);
        EXPECT_EQ(bench.drive().quarterTrack, startQuarterTrack);
        for (const std::vector<uint8_t>& cells : bench.drive().tracks) {
            EXPECT_TRUE(cells.empty());
        }
        return;
    }

    const Times times = bench.times(result);
    ASSERT_EQ(times.margins.size(), bench.chunksRead().size());
    std::vector<uint8_t> expected = bench.image;
    if (row.damage != TapeDamage::None) {
        // The chunk's tracks are left as they were, then written by a replay
        // from the chunk's start.
        const DiskChunkHeader h = makeDiskChunks(bench.image)[row.damagedChunk].header;
        // A chunk lost whole is noticed only when the next one comes.
        EXPECT_EQ(bench.machine->bellCount(), row.damage == TapeDamage::Whole ? 0u : 1u);
        for (int track = 0; track < kTracksPerDisk; ++track) {
            EXPECT_EQ(bench.drive().tracks[static_cast<size_t>(4 * track)].empty(),
                      track >= h.firstTrack && track < h.firstTrack + h.trackCount)
                << track;
        }
        if (row.damage != TapeDamage::Crafted) {
            const std::string first = bench.machine->screenText();
            result = bench.replay(row.damagedChunk);
            ASSERT_EQ(result.end, RunEnd::Monitor) << std::hex << result.pc;
            EXPECT_EQ(bench.machine->screenText(), first + "\nDISK WRITTEN\n");
            ASSERT_EQ(bench.writerStarts.size(), 1u);
            EXPECT_EQ(bench.headerReads.size(), bench.disk.chunks.size() - row.damagedChunk);
        }
    } else {
        EXPECT_EQ(bench.checks, expectedChecks(row));
        for (const TrackFault& f : row.faults) {
            if (bench.checks[f.track] == 2 && !f.always) {
                continue;  // rewritten and right
            }
            const auto at = static_cast<long>(imageOffset(row.order, f.track, kFaultySector));
            if (f.fault == Fault::StaleSector) {
                expected[static_cast<size_t>(at) + 100] ^= 0x40;  // stale, but it checks
            } else {
                std::fill_n(expected.begin() + at, model::kSectorBytes, 0);  // the decoder's zeros
            }
        }
    }
    const DecodedImage decoded = decodeImage(bench.tracks(), bench.settings.volume, row.order);
    if (row.damage == TapeDamage::Crafted) {
        // Only the crafted chunk's tracks are missing.
        const DiskChunkHeader h = makeDiskChunks(bench.image)[row.damagedChunk].header;
        for (const TrackReport& r : decoded.reports) {
            EXPECT_TRUE(r.track >= h.firstTrack && r.track < h.firstTrack + h.trackCount &&
                        r.report.fault == SectorFault::Missing)
                << reportsText(decoded);
        }
    } else if (expected == bench.image) {
        EXPECT_TRUE(decoded.reports.empty()) << reportsText(decoded);
    }
    EXPECT_TRUE(decoded.image == expected) << reportsText(decoded);
    expectPassesAreTheFormat(bench);
    for (int quarterTrack = 0; quarterTrack < kQuarterTracks; ++quarterTrack) {
        if (quarterTrack % 4 != 0 || quarterTrack / 4 >= kTracksPerDisk) {
            EXPECT_EQ(bench.drive().tracks[static_cast<size_t>(quarterTrack)],
                      before[static_cast<size_t>(quarterTrack)])
                << quarterTrack;
        }
    }
    EXPECT_EQ(bench.drives.drive(3 - row.drive).cellsWritten, 0u);
    EXPECT_EQ(bench.drive().unsettledCells > 0, row.unsettled);

    // Each pause held the writer's work with time to spare: it was in HSET
    // before each header's gap had run out, and done before the recording
    // ended.
    for (size_t k = 0; k < times.margins.size(); ++k) {
        EXPECT_GT(times.margins[k], kSyncSearchSeconds + 0.005) << "chunk " << k + 1;
    }
    EXPECT_GT(times.endMargin, 0);

    // The stream runs on past its own start, leaving no old cell, and ends
    // inside gap 1 with sync bytes to spare before sector 0. Gap 3 is the
    // same at any speed: a data field and its gap 2 written again later by
    // a faster drive still end inside it.
    const auto stream = static_cast<int>(
        sectorCells(0, 0, trackSectors(bench.image, row.order, 0), kLayout).size());
    const auto turn = static_cast<int>(bench.drives.cellsPerTurn());
    const int gap1 = kLayout.gap1 * 10;
    EXPECT_GT(stream - turn, 100);
    EXPECT_GT(gap1 - (stream - turn), 100);
    const SectorBytes zeros{};
    const double rewritten = kLayout.gap2 * 10 + 8.0 * static_cast<double>(dataField(zeros).size());
    std::printf(
        "[ layout   ] drive at %+.0f %%: a turn of %d cells, a stream of %d; it runs %d cells "
        "past its start and leaves %d of gap 1's %d (%d sync bytes) before sector 0; gap 3's %d "
        "cells hold a gap 2 and data field (%.0f cells) written again from a drive up to %.1f %% "
        "faster, %.1f %% with 4 sync bytes left\n",
        (row.speed - 1) * 100, turn, stream, stream - turn, gap1 - (stream - turn), gap1,
        (gap1 - (stream - turn)) / 10, kLayout.gap3 * 10, rewritten,
        kLayout.gap3 * 10 / rewritten * 100, (kLayout.gap3 - 4) * 10 / rewritten * 100);
    const auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart);
    std::string line;
    char part[96];
    auto add = [&](const char* label, const std::vector<double>& values) {
        line += label;
        for (const double v : values) {
            std::snprintf(part, sizeof part, " %.3f", v);
            line += part;
        }
    };
    std::snprintf(part, sizeof part, "start %.3f;", times.start);
    line += part;
    add(" margins", times.margins);
    add("; busy", times.busy);
    add("; chunk setups", times.setups);
    const auto [fewest, most] = std::minmax_element(times.tracks.begin(), times.tracks.end());
    if (fewest != times.tracks.end()) {
        std::snprintf(part, sizeof part, "; tracks %.3f-%.3f", *fewest, *most);
        line += part;
    }
    add("; rewrites", times.rewrites);
    std::snprintf(part, sizeof part, "; done %.2f s before the end of %.1f s; %.1f s to run",
                  times.endMargin, bench.recordingSeconds(), wall.count());
    line += part;
    std::printf("[ times    ] %s, %s: %s\n", row.name.c_str(), nameOf(row.timing), line.c_str());
}

namespace {

Row with(std::string name, auto change) {
    Row row;
    row.name = std::move(name);
    change(row);
    return row;
}

// A row whose first chunk, of a disk of zeros, is crafted: its records
// check, but the writer must refuse it as a tape error and write the rest.
Row crafted(std::string name, std::function<void(DiskChunk&)> craft) {
    Row row;
    row.name = std::move(name);
    row.image = ImageKind::Zeros;
    row.damage = TapeDamage::Crafted;
    row.craft = std::move(craft);
    row.screen =
        "\nTAPE ERROR: 0 1 2 3 4 5 6 7 8\n"
        "\nTRACKS FAILED: 0 1 2 3 4 5 6 7 8\n";
    return row;
}

const Row kRows[] = {
    with("random dsk", [](Row& r) { r.image = ImageKind::Random; }),
    with("random po, LOAD, 65C02",
         [](Row& r) {
             r.image = ImageKind::Random;
             r.order = SectorOrder::ProDos;
             r.start = FastStart::Load;
             r.timing = CpuTiming::Cmos65C02;
         }),
    with("formatted, 3 % slow, 44100", [](Row& r) { r.speed = 0.97; }),
    with("formatted, nominal, 44100", [](Row&) {}),
    with("formatted, 3 % fast, 44100", [](Row& r) { r.speed = 1.03; }),
    with("formatted, 3 % slow, 48000, 65C02",
         [](Row& r) {
             r.speed = 0.97;
             r.rate = 48000;
             r.timing = CpuTiming::Cmos65C02;
         }),
    with("formatted, nominal, 48000, 65C02",
         [](Row& r) {
             r.rate = 48000;
             r.timing = CpuTiming::Cmos65C02;
         }),
    with("formatted, 3 % fast, 48000, 65C02",
         [](Row& r) {
             r.speed = 1.03;
             r.rate = 48000;
             r.timing = CpuTiming::Cmos65C02;
         }),
    with("drive 2", [](Row& r) { r.drive = 2; }),
    with("slot 5, volume 17",
         [](Row& r) {
             r.slot = 5;
             r.volume = 17;
         }),
    with("slot 7, drive 2, 65C02",
         [](Row& r) {
             r.slot = 7;
             r.drive = 2;
             r.timing = CpuTiming::Cmos65C02;
         }),
    with("a disk with other data", [](Row& r) { r.oldData = true; }),
    with("write protected",
         [](Row& r) {
             r.writeProtected = true;
             r.screen = "\nWRITE PROTECTED\n";
         }),
    with("a stale sector once",
         [](Row& r) {
             r.faults = {{1, Fault::StaleSector, false}};
         }),
    with("flipped cells once, 65C02",
         [](Row& r) {
             r.faults = {{9, Fault::FlippedCells, false}};
             r.timing = CpuTiming::Cmos65C02;
         }),
    with("a lost address field always",
         [](Row& r) {
             r.faults = {{2, Fault::LostAddressField, true}};
             r.screen = "\nTRACKS FAILED: 2\n";
         }),
    with("a stale sector always",
         [](Row& r) {
             r.faults = {{34, Fault::StaleSector, true}};
             r.screen = "\nTRACKS FAILED: 34\n";
         }),
    with(
        "two faulty tracks in a chunk",
        [](Row& r) {
            r.faults = {{19, Fault::LostAddressField, false}, {25, Fault::LostAddressField, false}};
        }),
    with("three faulty tracks in a chunk",
         [](Row& r) {
             r.faults = {{0, Fault::LostAddressField, false},
                         {1, Fault::LostAddressField, false},
                         {2, Fault::FlippedCells, false}};
             r.screen = "\nTRACKS FAILED: 2\n";
         }),
    with("a tape error in a data record",
         [](Row& r) {
             r.damage = TapeDamage::Data;
             r.damagedChunk = 1;
             r.screen =
                 "\nTAPE ERROR: 9 10 11 12 13 14 15 16 17\n"
                 "\nTRACKS FAILED: 9 10 11 12 13 14 15 16 17\n";
         }),
    with("a tape error in a header, 65C02",
         [](Row& r) {
             r.damage = TapeDamage::Header;
             r.damagedChunk = 2;
             r.timing = CpuTiming::Cmos65C02;
             r.screen =
                 "\nTAPE ERROR: 18 19 20 21 22 23 24 25 26\n"
                 "\nTRACKS FAILED: 18 19 20 21 22 23 24 25 26\n";
         }),
    with("a chunk lost whole",
         [](Row& r) {
             r.damage = TapeDamage::Whole;
             r.damagedChunk = 1;
             r.screen = "\nTRACKS FAILED: 9 10 11 12 13 14 15 16 17\n";
         }),
    crafted("a chunk numbered 0", [](DiskChunk& c) { c.header.number = 0; }),
    crafted("a chunk numbered past M", [](DiskChunk& c) { c.header.number = 5; }),
    crafted("a chunk of no tracks", [](DiskChunk& c) { c.header.trackCount = 0; }),
    crafted("a chunk of 10 tracks, its length and table to match",
            [](DiskChunk& c) {
                // Expanded, it would run past $BBFF into I/O.
                c.header.trackCount = 10;
                c.header.payloadLength = 10 * 18;
                c.payload.insert(c.payload.begin() + 18, {0xFF, 0xFF});
                c.payload.resize(c.header.payloadLength, 0);
            }),
    crafted("a chunk past track 34", [](DiskChunk& c) { c.header.firstTrack = 27; }),
    crafted("a length under 18 a track", [](DiskChunk& c) { c.header.payloadLength = 161; }),
    crafted("a length over 4098 a track",
            [](DiskChunk& c) { c.header.payloadLength = 9 * 4098 + 1; }),
    crafted("a table that does not fit the length", [](DiskChunk& c) { c.payload[0] = 0xFE; }),
    with("a drive that settles in 24 ms", [](Row& r) { r.settleMs = 24; }),
    with("a drive that settles in 40 ms, flagged",
         [](Row& r) {
             r.settleMs = 40;
             r.unsettled = true;
         }),
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(DiskWriter, WholePath, testing::ValuesIn(kRows), rowName);
