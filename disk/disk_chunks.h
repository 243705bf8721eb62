// A 140 KB disk image as the disk writer receives it: chunks of whole tracks,
// each sector sent as its 256 bytes or, when they are all the same value, as
// that value alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

constexpr int32_t kDiskTracks = 35;
constexpr int32_t kSectorsPerTrack = 16;
constexpr int32_t kSectorBytes = 256;
constexpr int32_t kTrackBytes = kSectorsPerTrack * kSectorBytes;
constexpr int32_t kDiskImageBytes = kDiskTracks * kTrackBytes;  // 143,360
// The tracks one chunk holds: what the Apple II's memory takes beside the
// loader, the writer and one track's nibbles.
constexpr int32_t kTracksPerChunk = 9;

// The record a chunk's header carries: `number` of `chunkCount`, its tracks,
// and the length of the data record that follows.
struct DiskChunkHeader {
    uint8_t number = 0;  // 1 to chunkCount
    uint8_t chunkCount = 0;
    uint8_t firstTrack = 0;
    uint8_t trackCount = 0;
    uint16_t payloadLength = 0;
};

struct DiskChunk {
    DiskChunkHeader header;
    // Per track two bytes, low then high, bit s set when the image's sector s
    // is sent as one value; then each track's sectors in the image's order,
    // 256 bytes or that one value.
    std::vector<uint8_t> payload;
    int32_t sameValueSectors = 0;
};

// The header record's 6 bytes: number, count, first track, track count,
// payload length low and high.
std::vector<uint8_t> diskChunkHeaderBytes(const DiskChunkHeader& header);
// A header record read back; none when it names no chunk of a disk.
std::optional<DiskChunkHeader> parseDiskChunkHeader(std::span<const uint8_t> bytes);

// The image in chunks of kTracksPerChunk tracks (the last one shorter).
std::vector<DiskChunk> makeDiskChunks(std::span<const uint8_t> image);

// A chunk's tracks (trackCount x 4096 bytes) from its payload; none when the
// payload's length is not the one its table gives.
std::optional<std::vector<uint8_t>> expandDiskChunk(uint8_t trackCount,
                                                    std::span<const uint8_t> payload);
