#include "fast_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "6502/disk_writer_bytes.h"
#include "6502/fast_loader_bytes.h"
#include "front_end.h"

namespace {

int32_t sampleAt(double position) {
    return static_cast<int32_t>(position);
}

// The lead-in's half-cycle, and the full cycles its search takes for its
// own (160 us, +/-3 % and the error of a crossing well inside).
constexpr double kLeadInHalfSeconds = 80e-6;
constexpr double kLeadInShortestSeconds = 135e-6;
constexpr double kLeadInLongestSeconds = 190e-6;
// Below this rate a 0 bit's half-cycle is a sample or less (and a header
// may say 0): no lead-in is looked for.
constexpr uint32_t kLowestRate = 22050;
// One word in so many is probed for a lead-in: every 2048 samples, 46 ms
// at 44100, where a lead-in lasts 600.
constexpr int32_t kProbeWords = 32;
// The crossings' hysteresis, as a share of the lead-in's peak level: below
// the 70 % that a 45 us half-sine reaches in at least one sample at 44100.
constexpr double kHysteresisShare = 0.2;

// Full cycles and half-cycles in units of the lead-in's cycle, 160 us, so
// that the speed error is gone: a 0 bit is 0.5625 of it, a 1 bit 1, and the
// cycle that straddles a 1 and a 0 from one's middle to the other's (125 us)
// 0.78. A crossing is placed within a fifth of a sample, 0.03 of a cycle at
// 44100 (fast_decoder_test), so each margin below holds several times over.
// - A sync is the first cycle below 0.67 (107 us), after at least
//   kGapCrossings crossings of gap: 0.11 above the 0 bit and 0.11 below the
//   straddle, which the wrong polarity would see first.
constexpr double kSyncBelow = 0.67;
// - A gap's cycles, straddles included: 0.72 to 1.3.
constexpr double kGapFrom = 0.72;
constexpr double kGapTo = 1.3;
// - A data cycle is a 1 from 125 us on, midway between the bits: 0.22 from
//   each, which a 90 or 160 us cycle keeps at any speed the lead-in showed.
constexpr double kOneFrom = 0.78125;
// - No fast half-cycle is longer than half a cycle; one longer than a whole
//   cycle is the end of the fast signal.
constexpr double kLongestHalf = 1.0;
// Crossings of gap, two for each cycle, before a sync counts. The gaps hold
// 100 cycles, the lead-in 3750.
constexpr int32_t kGapCrossings = 64;

// The crossings of the fast part, each compared with the one two before: a
// full cycle between crossings of one direction.
struct CycleReader {
    CrossingScanner scanner;
    double cycle;
    int32_t end;
    double previous = -1.0;
    double last = -1.0;
    // Once the fast signal ended: the sample after its last crossing, and
    // whether the samples ended there rather than a half-cycle too long.
    bool finished = false;
    bool samplesEnded = false;
    int32_t finish = 0;
    // The crossings of gap before the last sync found.
    int32_t gapBeforeSync = 0;

    // The next crossing; false past the last sample or after a half-cycle too
    // long for the fast signal, and from then on.
    bool advance(double& crossing) {
        if (finished) {
            return false;
        }
        crossing = scanner.next();
        if (crossing < 0.0 || (last >= 0.0 && crossing - last > kLongestHalf * cycle)) {
            finished = true;
            samplesEnded = crossing < 0.0;
            finish = samplesEnded ? end : sampleAt(last) + 1;
            return false;
        }
        previous = last;
        last = crossing;
        return true;
    }

    // The next sync after a gap: the crossings that start and end its cycle.
    bool findSync(double& syncStart, double& bitsStart) {
        int32_t gapCrossings = 0;
        double crossing = 0.0;
        for (double twoBack = previous; advance(crossing); twoBack = previous) {
            if (twoBack < 0.0) {
                continue;
            }
            const double span = (crossing - twoBack) / cycle;
            if (span < kSyncBelow && gapCrossings >= kGapCrossings) {
                gapBeforeSync = gapCrossings;
                syncStart = twoBack;
                bitsStart = crossing;
                return true;
            }
            gapCrossings = span >= kGapFrom && span <= kGapTo ? gapCrossings + 1 : 0;
        }
        return false;
    }

    // The next bit after the cycle that ended at `boundary`, which moves to
    // the end of this one; false when the fast signal ends inside it.
    bool readBit(double& boundary, bool& one) {
        double middle = 0.0;
        double end = 0.0;
        if (!advance(middle) || !advance(end)) {
            return false;
        }
        one = (end - boundary) / cycle >= kOneFrom;
        boundary = end;
        return true;
    }

    bool readByte(double& boundary, uint8_t& byte) {
        uint32_t value = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
            bool one = false;
            if (!readBit(boundary, one)) {
                return false;
            }
            value = 2 * value + (one ? 1 : 0);
        }
        byte = static_cast<uint8_t>(value);
        return true;
    }

    // Reading on after a half-cycle too long for the fast signal, as a
    // dropout inside a disk's chunks makes; the crossing after it starts anew.
    void resume() {
        finished = false;
        previous = -1.0;
        last = -1.0;
    }

    // Crossings while the fast signal goes on; the sample after the last.
    int32_t skipToEnd() {
        double crossing = 0.0;
        while (advance(crossing)) {
        }
        return finish;
    }
};

constexpr int32_t kHeaderBytes = 6;
constexpr int32_t kLongestSegment = 0xBC00;

// The bytes and check bytes of a record after its sync; false when the
// fast signal ends inside it.
bool readRecord(CycleReader& reader, double& boundary, uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!reader.readByte(boundary, bytes[i])) {
            return false;
        }
    }
    return true;
}

// The record's `count` bytes followed by their check.
bool checkMatches(const uint8_t* bytes, int32_t count) {
    RecordCheck check;
    for (int32_t i = 0; i < count; ++i) {
        check.add(bytes[i]);
    }
    return check.matches(bytes[count], bytes[count + 1]);
}

// The lead-in's crossings from `begin` on, while they are its cycles; once a
// cycle breaks the run past `giveUpAt`, none, and `stop` set to where the
// search goes on.
FastLeadIn followLeadIn(const int8_t* samples, int32_t begin, int32_t giveUpAt, int32_t end,
                        float dc, uint32_t rate, double hysteresis, int32_t& stop) {
    const double shortest = kLeadInShortestSeconds * rate;
    const double longest = kLeadInLongestSeconds * rate;
    CrossingScanner scanner(samples, begin, end, dc, hysteresis);
    double twoBack = -1.0;
    double previous = -1.0;
    double runStart = 0.0;
    int32_t runCrossings = 0;
    for (double crossing = scanner.next(); crossing >= 0.0; crossing = scanner.next()) {
        const double span = twoBack < 0.0 ? 0.0 : crossing - twoBack;
        if (span >= shortest && span <= longest) {
            if (runCrossings == 0) {
                runStart = twoBack;
            }
            ++runCrossings;
            // The run's first crossing and its last span two crossings apart.
            if (runCrossings >= 2 * kLeadInCycles) {
                FastLeadIn leadIn;
                leadIn.start = sampleAt(runStart);
                leadIn.cycle = 2.0 * (crossing - runStart) / (runCrossings + 1);
                leadIn.hysteresis = hysteresis;
                return leadIn;
            }
        } else {
            runCrossings = 0;
            if (scanner.position() > giveUpAt) {
                break;
            }
        }
        twoBack = previous;
        previous = crossing;
    }
    stop = scanner.position();
    return {};
}

// The largest distance of a sample from `dc` in the 64 from `first`.
double peakLevel(const int8_t* samples, int64_t first, float dc) {
    double peak = 0.0;
    for (int64_t i = first; i < first + edgeScan::kWordSamples; ++i) {
        const double value =
            static_cast<double>(static_cast<uint8_t>(samples[i])) - 128 - static_cast<double>(dc);
        peak = std::max(peak, std::abs(value));
    }
    return peak;
}

// A disk's records: after the header, the data record's gap is 100 cycles,
// 200 crossings; before each header the gap is seconds long, the writer's
// start or its pause after a chunk. A sync after more crossings than this
// starts a header, whatever the record before.
constexpr int32_t kChunkGapCrossings = 1000;

// The chunk that the writer takes a header record that failed for: the one
// after `last`, or the first.
DiskChunkHeader chunkDueAfter(const DecodedDiskChunk* last, int32_t chunkCount) {
    DiskChunkHeader header;
    header.chunkCount = static_cast<uint8_t>(chunkCount);
    if (last != nullptr) {
        header.number = static_cast<uint8_t>(last->header.number + 1);
        header.firstTrack = static_cast<uint8_t>(last->header.firstTrack + last->header.trackCount);
    } else {
        header.number = 1;
    }
    header.trackCount =
        static_cast<uint8_t>(std::clamp(kDiskTracks - header.firstTrack, 0, kTracksPerChunk));
    return header;
}

// A chunk's data record after its sync: its bytes, the check, and its
// tracks when that matched.
void readChunkData(CycleReader& reader, double& boundary, DecodedDiskChunk& chunk) {
    const int32_t length = chunk.header.payloadLength;
    chunk.payload.reserve(static_cast<size_t>(length));
    RecordCheck check;
    bool whole = true;
    for (int32_t i = 0; whole && i < length; ++i) {
        uint8_t byte = 0;
        whole = reader.readByte(boundary, byte);
        if (whole) {
            chunk.payload.push_back(byte);
            check.add(byte);
        }
    }
    uint8_t checkBytes[2] = {0, 0};
    whole = whole && readRecord(reader, boundary, checkBytes, 2);
    chunk.dataMatches = whole && check.matches(checkBytes[0], checkBytes[1]);
    chunk.cut = !whole && reader.samplesEnded;
    chunk.end = sampleAt(whole ? boundary : reader.finish);
    if (chunk.dataMatches) {
        chunk.tracks = expandDiskChunk(chunk.header.trackCount, chunk.payload);
        chunk.dataMatches = chunk.tracks.has_value();
    }
}

// The chunks after the end record, each a header record and a data record,
// read up to the chunk that the headers name last. A record that fails does
// not end them: a header that fails is the chunk due next, a record that is
// no header and stands after a short gap is passed over (the data record
// after a failed header, or a sync inside a damaged record), and the scan
// reads on past a dropout while chunks are due.
DecodedDisk decodeDisk(CycleReader& reader, bool prodosOrder) {
    DecodedDisk disk;
    disk.prodosOrder = prodosOrder;
    std::vector<DecodedDiskChunk>& chunks = disk.chunks;
    // A chunk whose good header was read, waiting for its data record; its
    // end is the header's until the data is read.
    std::optional<DecodedDiskChunk> awaitingData;
    const auto finishAwaited = [&] {
        chunks.push_back(std::move(*awaitingData));
        awaitingData.reset();
    };
    const auto due = [&] {
        if (awaitingData || chunks.empty()) {
            return true;
        }
        const DiskChunkHeader& last = chunks.back().header;
        return last.number < disk.chunkCount && last.firstTrack + last.trackCount < kDiskTracks;
    };
    while (due()) {
        double syncStart = 0.0;
        double boundary = 0.0;
        if (!reader.findSync(syncStart, boundary)) {
            if (reader.samplesEnded) {
                if (awaitingData) {
                    awaitingData->cut = true;
                    awaitingData->end = reader.finish;
                    finishAwaited();
                }
                break;
            }
            reader.resume();
            continue;
        }
        const bool headerPlace = reader.gapBeforeSync >= kChunkGapCrossings;
        if (awaitingData && !headerPlace) {
            DecodedDiskChunk chunk = std::move(*awaitingData);
            awaitingData.reset();
            readChunkData(reader, boundary, chunk);
            chunks.push_back(std::move(chunk));
            if (reader.finished && !reader.samplesEnded) {
                reader.resume();
            }
            continue;
        }
        if (awaitingData) {
            // Its data record is missing: this sync starts the next header.
            finishAwaited();
            if (!due()) {
                break;
            }
        }
        uint8_t header[kHeaderBytes + 2];
        const bool whole = readRecord(reader, boundary, header, kHeaderBytes + 2);
        const std::optional<DiskChunkHeader> parsed =
            whole && checkMatches(header, kHeaderBytes)
                ? parseDiskChunkHeader({header, kHeaderBytes})
                : std::nullopt;
        if (reader.finished && !reader.samplesEnded) {
            reader.resume();
        }
        if (!parsed && !headerPlace) {
            continue;
        }
        DecodedDiskChunk chunk;
        chunk.start = sampleAt(syncStart);
        chunk.end = sampleAt(whole ? boundary : reader.finish);
        if (parsed) {
            chunk.headerMatches = true;
            chunk.header = *parsed;
            disk.chunkCount = parsed->chunkCount;
            awaitingData = std::move(chunk);
            continue;
        }
        chunk.header = chunkDueAfter(chunks.empty() ? nullptr : &chunks.back(), disk.chunkCount);
        chunk.cut = !whole && reader.samplesEnded;
        chunks.push_back(std::move(chunk));
    }
    return disk;
}

}  // namespace

// Most of a recording is at ROM speed, whose half-cycles are 250 us at the
// least, and a lead-in lasts 0.6 s: one word of 64 samples in every
// kProbeWords is probed, and passed over when its changes of side, counted
// as the front end classifies samples, are fewer than half of a lead-in's
// (80 us halves). From two probe strides before one that is not, which lie
// before any lead-in that this probe is the first to see, the crossings are
// followed one by one, with a hysteresis of a fifth of the probe's peak:
// an 8-bit recording at a tenth of the level has peaks of 10.
FastLeadIn findFastLeadIn(const int8_t* samples, int32_t begin, int32_t end, float dc,
                          uint32_t rate) {
    using edgeScan::kWordSamples;
    constexpr int64_t kStride = int64_t{kProbeWords} * kWordSamples;
    if (rate < kLowestRate) {
        return {};
    }
    const int32_t highFrom = static_cast<int32_t>(dc);
    const double leadInChanges = kWordSamples / (kLeadInHalfSeconds * rate);
    const int fewestChanges = std::max(1, static_cast<int>(leadInChanges / 2));
    for (int64_t base = begin; end - base >= kWordSamples; base += kStride) {
        const uint64_t high = edgeScan::highMask(samples + base, highFrom);
        // The changes inside the word, between each sample and the one before.
        if (std::popcount((high ^ high << 1) & ~uint64_t{1}) < fewestChanges) {
            continue;
        }
        const auto from = static_cast<int32_t>(std::max<int64_t>(begin, base - 2 * kStride));
        int32_t stop = 0;
        const double hysteresis = kHysteresisShare * peakLevel(samples, base, dc);
        const FastLeadIn leadIn =
            followLeadIn(samples, from, static_cast<int32_t>(base + kWordSamples), end, dc, rate,
                         hysteresis, stop);
        if (leadIn.start >= 0) {
            return leadIn;
        }
        base = std::max<int64_t>(base, stop - kStride);
    }
    return {};
}

DecodedFastPart decodeFastPart(const int8_t* samples, const FastLeadIn& leadIn, int32_t end,
                               float dc, ByteBuffer& decoded) {
    CycleReader reader{CrossingScanner(samples, leadIn.start, end, dc, leadIn.hysteresis),
                       leadIn.cycle, end};
    DecodedFastPart part;
    int32_t expectedCount = -1;
    double syncStart = 0.0;
    double boundary = 0.0;
    while (reader.findSync(syncStart, boundary)) {
        uint8_t header[kHeaderBytes + 2];
        const bool whole = readRecord(reader, boundary, header, kHeaderBytes + 2);
        const bool matches = whole && checkMatches(header, kHeaderBytes);
        const int32_t segments = static_cast<int32_t>(part.segments.size());
        // The end record, or a record that fails where it is due.
        if ((matches && header[0] == 0) || (!matches && segments == expectedCount)) {
            part.complete = matches && header[1] == segments;
            break;
        }
        DecodedSegment segment;
        segment.start = sampleAt(syncStart);
        const int32_t length = header[4] | header[5] << 8;
        segment.headerMatches = matches && length >= 1 && length <= kLongestSegment;
        if (!segment.headerMatches) {
            segment.end = sampleAt(boundary);
            part.segments.push_back(segment);
            break;
        }
        segment.index = header[0];
        segment.count = header[1];
        segment.address = static_cast<uint16_t>(header[2] | header[3] << 8);
        expectedCount = segment.count;
        bool dataWhole = reader.findSync(syncStart, boundary);
        RecordCheck check;
        for (int32_t i = 0; dataWhole && i < length; ++i) {
            uint8_t byte = 0;
            dataWhole = reader.readByte(boundary, byte);
            if (dataWhole) {
                appendByteToBuffer(decoded, byte);
                ++segment.bytes;
                check.add(byte);
            }
        }
        uint8_t checkBytes[2] = {0, 0};
        dataWhole = dataWhole && readRecord(reader, boundary, checkBytes, 2);
        segment.dataMatches = dataWhole && check.matches(checkBytes[0], checkBytes[1]);
        segment.end = sampleAt(boundary);
        part.segments.push_back(segment);
        if (!dataWhole) {
            break;
        }
    }
    if (part.segments.size() == 1 && part.segments[0].dataMatches) {
        const uint8_t* writer = decoded.data + decoded.length - part.segments[0].bytes;
        if (isDiskWriter(writer, part.segments[0].bytes)) {
            part.disk = decodeDisk(reader, writer[kDiskWriterOrderOffset] == 1);
        }
    }
    part.end = reader.skipToEnd();
    return part;
}

bool isDiskWriter(const uint8_t* bytes, int32_t count) {
    if (count != kDiskWriterLength) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const bool setting = i >= kDiskWriterSlot16Offset && i <= kDiskWriterOrderOffset;
        if (!setting && bytes[i] != kDiskWriterBytes[static_cast<size_t>(i)]) {
            return false;
        }
    }
    return true;
}

bool DiskImage::whole() const {
    return std::all_of(tracks.begin(), tracks.end(), [](bool read) { return read; });
}

DiskImage assembleDiskImage(const DecodedDisk& disk) {
    DiskImage image;
    image.bytes.assign(kDiskImageBytes, 0);
    for (const DecodedDiskChunk& chunk : disk.chunks) {
        if (!chunk.tracks) {
            continue;
        }
        std::copy(chunk.tracks->begin(), chunk.tracks->end(),
                  image.bytes.begin() + ptrdiff_t{chunk.header.firstTrack} * kTrackBytes);
        for (int32_t t = 0; t < chunk.header.trackCount; ++t) {
            image.tracks[static_cast<size_t>(chunk.header.firstTrack + t)] = true;
        }
    }
    return image;
}

// Applesoft's LOAD reads the program block at $0801; the loader follows the
// BASIC line there.
constexpr int32_t kLoadProgramAddress = 0x0801;

bool isFastLoaderBlock(const uint8_t* bytes, int32_t count) {
    const auto holdsLoaderAt = [&](int32_t offset) {
        return count >= offset + kFastLoaderLength &&
               std::equal(kFastLoaderBytes.begin(), kFastLoaderBytes.end(), bytes + offset);
    };
    return (count == kFastLoaderLength && holdsLoaderAt(0)) ||
           holdsLoaderAt(kFastLoaderAddress - kLoadProgramAddress);
}
