// The decoder of tapecast's fast part, which follows the loader's block at
// ROM speed: every bit one full cycle, a 0 of 90 us and a 1 of 160 us, bytes
// most significant bit first, in records of a gap of 1 bits, a 0 bit as
// sync, the bytes and two check bytes. Its half-cycles are 2 to 4 samples
// long at 44100, too short for the front end's 6-sample confirmation, so it
// has its own edge detector: crossings of the DC estimate, interpolated
// between samples (crossings.h). It classifies full cycles, between crossings of one
// direction, which a DC offset or the capture's coupling moves both alike.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/byte_buffer.h"
#include "crossings.h"
#include "disk/disk_chunks.h"

// A lead-in found: its first crossing, its mean full cycle in samples, and
// the hysteresis for its crossings, a share of its level.
struct FastLeadIn {
    int32_t start = -1;
    double cycle = 0.0;
    double hysteresis = 0.0;
};

// The first fast lead-in at or after sample `begin`: at least
// kLeadInCycles full cycles in a row of 135-190 us at `rate` samples a
// second, the nominal rate of the recording (a lead-in of 160 us keeps
// inside that at +/-3 % speed). `start` is -1 when there is none.
FastLeadIn findFastLeadIn(const int8_t* samples, int32_t begin, int32_t end, float dc,
                          uint32_t rate);

inline constexpr int32_t kLeadInCycles = 512;

// One segment's two records as decoded: its header's sync and the data
// record's end (sample positions), the data bytes appended, each check.
struct DecodedSegment {
    int32_t start = 0;
    int32_t end = 0;
    int32_t bytes = 0;
    bool headerMatches = false;
    bool dataMatches = false;
    // From the header, when it matches.
    int32_t index = 0;
    int32_t count = 0;
    uint16_t address = 0;
};

// A chunk of a disk image as decoded: its header record, then its data
// record (disk_chunks.h), sample positions from the header's sync to the
// data record's end, or to where reading stopped.
struct DecodedDiskChunk {
    int32_t start = 0;
    int32_t end = 0;
    // The header's check matched and it names a chunk of a disk. When not,
    // `header` is the chunk due next, as the writer takes it.
    bool headerMatches = false;
    DiskChunkHeader header;
    // The data record's bytes, as many as were read.
    std::vector<uint8_t> payload;
    bool dataMatches = false;
    // The samples ended inside its records.
    bool cut = false;
    // Its tracks, 4096 bytes each, when its data matched and expanded.
    std::optional<std::vector<uint8_t>> tracks;
};

// The chunks that follow a fast part whose one segment is the disk writer,
// up to the chunk that the headers name last, or the samples' end.
struct DecodedDisk {
    // The writer's order byte: the image's sectors in ProDOS order.
    bool prodosOrder = false;
    // The chunks of the disk, as the last good header gave it.
    int32_t chunkCount = 4;
    std::vector<DecodedDiskChunk> chunks;
};

// The fast part as decoded, up to its end record or the first record that
// could not be read whole or whose header failed; for the disk writer, its
// chunks after the end record.
struct DecodedFastPart {
    std::vector<DecodedSegment> segments;
    // The end record was read and its check matched.
    bool complete = false;
    std::optional<DecodedDisk> disk;
    // Where the fast signal ends: the first half-cycle longer than a lead-in
    // cycle after the last record, or the end of the samples.
    int32_t end = 0;
};

// Decodes the fast part whose lead-in `leadIn` found, reading no sample at or
// after `end`. The segments' data bytes, checked or not, go to `decoded` in
// order; a disk's chunks go to `disk` alone. Throws std::bad_alloc when
// memory runs out.
DecodedFastPart decodeFastPart(const int8_t* samples, const FastLeadIn& leadIn, int32_t end,
                               float dc, ByteBuffer& decoded);

// The check of a record's bytes, which follow them as s1, then s2: from $5A
// and $A5, for each byte s1 += byte, s2 += s1, modulo 256. Unlike a sum or an
// XOR alone, s2 weighs each byte by its place, so bytes slipped by a bit
// (a half-cycle dropped or added turns $55s into $AAs) do not keep it.
struct RecordCheck {
    uint32_t s1 = 0x5A;
    uint32_t s2 = 0xA5;

    void add(uint8_t byte) {
        s1 = (s1 + byte) & 0xFF;
        s2 = (s2 + s1) & 0xFF;
    }
    bool matches(uint8_t first, uint8_t second) const { return first == s1 && second == s2; }
};

// True when the ROM-speed block before a fast lead-in is tapecast's loader:
// the -s fast loader block, its bytes exactly, or the -s load program block,
// which holds them from $0814 on.
bool isFastLoaderBlock(const uint8_t* bytes, int32_t count);

// True when a segment's bytes are the disk writer's, its settings aside.
bool isDiskWriter(const uint8_t* bytes, int32_t count);

// The image that a disk's chunks give: the tracks of every chunk whose data
// matched, the others' sectors zero.
struct DiskImage {
    std::vector<uint8_t> bytes;
    std::array<bool, kDiskTracks> tracks{};  // read

    bool whole() const;
};
DiskImage assembleDiskImage(const DecodedDisk& disk);
