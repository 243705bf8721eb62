/*
 * Cuts a disk image into chunks of up to nine tracks and rebuilds tracks from a chunk.
 * makeDiskChunks builds a payload first and its header last, because the header carries the
 * finished payload's length. diskChunkHeaderBytes and parseDiskChunkHeader take that header to its
 * six bytes and back, and expandDiskChunk reverses the payload's packing. The functions share no
 * state, so the two sides agree only through the byte layout: a change to one side needs the same
 * change in the other.
 */
#include "disk_chunks.h"

#include <algorithm>

namespace {

bool sameValue(std::span<const uint8_t> sector) {
    return std::all_of(sector.begin(), sector.end(), [&](uint8_t b) { return b == sector[0]; });
}

}  // namespace

std::vector<uint8_t> diskChunkHeaderBytes(const DiskChunkHeader& header) {
    return {header.number,
            header.chunkCount,
            header.firstTrack,
            header.trackCount,
            static_cast<uint8_t>(header.payloadLength),
            static_cast<uint8_t>(header.payloadLength >> 8)};
}

std::optional<DiskChunkHeader> parseDiskChunkHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() != 6) {
        return std::nullopt;
    }
    DiskChunkHeader header{bytes[0], bytes[1], bytes[2], bytes[3],
                           static_cast<uint16_t>(bytes[4] | bytes[5] << 8)};
    const int32_t tracks = header.trackCount;
    // The shortest payload has two table bytes and one byte a sector, 18 a track; the longest has
    // whole sectors, 4,098 a track. Nine tracks thus take 162 to 36,882 bytes, which 16 bits hold.
    const bool fits = header.number >= 1 && header.number <= header.chunkCount && tracks >= 1 &&
                      tracks <= kTracksPerChunk && header.firstTrack + tracks <= kDiskTracks &&
                      header.payloadLength >= tracks * (2 + kSectorsPerTrack) &&
                      header.payloadLength <= tracks * (2 + kTrackBytes);
    if (!fits) {
        return std::nullopt;
    }
    return header;
}

std::vector<DiskChunk> makeDiskChunks(std::span<const uint8_t> image) {
    std::vector<DiskChunk> chunks;
    // Rounds up so that the last tracks get a chunk too: (35 + 8) / 9 is 4, and the fourth chunk
    // starts at track 27 with 8 tracks.
    const auto count = static_cast<uint8_t>((kDiskTracks + kTracksPerChunk - 1) / kTracksPerChunk);
    for (int32_t first = 0; first < kDiskTracks; first += kTracksPerChunk) {
        DiskChunk chunk;
        const int32_t tracks = std::min(kTracksPerChunk, kDiskTracks - first);
        // Kept apart from the payload because the tables of all the chunk's tracks come before the
        // first sector.
        std::vector<uint8_t> sectors;
        for (int32_t track = first; track < first + tracks; ++track) {
            uint32_t table = 0;
            for (int32_t s = 0; s < kSectorsPerTrack; ++s) {
                // subspan needs the image to reach the end of track 34, 143,360 bytes in all.
                const auto sector = image.subspan(
                    static_cast<size_t>(track * kTrackBytes + s * kSectorBytes), kSectorBytes);
                if (sameValue(sector)) {
                    // Sectors 0 and 9 alone give $0201, stored as 01 02.
                    table |= 1u << s;
                    sectors.push_back(sector[0]);
                    ++chunk.sameValueSectors;
                } else {
                    sectors.insert(sectors.end(), sector.begin(), sector.end());
                }
            }
            chunk.payload.push_back(static_cast<uint8_t>(table));
            chunk.payload.push_back(static_cast<uint8_t>(table >> 8));
        }
        chunk.payload.insert(chunk.payload.end(), sectors.begin(), sectors.end());
        chunk.header = {static_cast<uint8_t>(chunks.size() + 1), count, static_cast<uint8_t>(first),
                        static_cast<uint8_t>(tracks), static_cast<uint16_t>(chunk.payload.size())};
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::optional<std::vector<uint8_t>> expandDiskChunk(uint8_t trackCount,
                                                    std::span<const uint8_t> payload) {
    const size_t tableLength = size_t{2} * trackCount;
    if (payload.size() < tableLength) {
        return std::nullopt;
    }
    std::vector<uint8_t> tracks;
    tracks.reserve(static_cast<size_t>(trackCount) * kTrackBytes);
    size_t next = tableLength;
    for (size_t track = 0; track < trackCount; ++track) {
        const uint32_t table = payload[2 * track] | payload[2 * track + 1] << 8;
        for (int32_t s = 0; s < kSectorsPerTrack; ++s) {
            const size_t length = (table >> s & 1) != 0 ? 1 : kSectorBytes;
            // `next` starts within the payload and grows only after this test, so the subtraction
            // cannot wrap below zero.
            if (payload.size() - next < length) {
                return std::nullopt;
            }
            if (length == 1) {
                tracks.insert(tracks.end(), kSectorBytes, payload[next]);
            } else {
                tracks.insert(tracks.end(), payload.begin() + static_cast<ptrdiff_t>(next),
                              payload.begin() + static_cast<ptrdiff_t>(next + length));
            }
            next += length;
        }
    }
    // Bytes left over mean that the table and the data disagree, so the whole chunk is refused.
    if (next != payload.size()) {
        return std::nullopt;
    }
    return tracks;
}
