#include "disk_recording.h"

#include <cmath>

#include "6502/disk_writer_bytes.h"

namespace {

// The writer's times on the Apple II, measured on the model (the rows of
// tests/unit/disk_writer_test.cpp log them) and given about 10 % more. From
// its start to its wait for chunk 1 it checks write protect and steps from
// the top of the travel to track 0: 0.266 s. For each chunk it expands the
// chunk with the motor on and then gives the motor the rest of half a
// second to come up to speed: 0.745 s at most, for a 9-track chunk all of
// whose sectors but its last are copied down. Each track is turned into
// nibbles, stepped to, settled, written and read back in the next turn:
// 0.778 s with the drive 3 % slow (0.766 s 3 % fast). A rewrite costs a
// write and a check more, and its failed check up to a quarter turn more
// than a good one: 0.518 s at most, a sector never found, 3 % slow.
constexpr double kChunkSetupSeconds = 0.82;
constexpr double kTrackSeconds = 0.86;
constexpr double kRewriteSeconds = 0.57;
constexpr int32_t kRewritesAChunk = 2;

int32_t onesFor(double seconds) {
    return static_cast<int32_t>(std::ceil(seconds * kFastOnesPerSecond));
}

}  // namespace

std::vector<uint8_t> diskWriterWith(const DiskWriterSettings& settings) {
    std::vector<uint8_t> bytes(kDiskWriterBytes.begin(), kDiskWriterBytes.end());
    bytes[kDiskWriterSlot16Offset] = static_cast<uint8_t>(settings.slot * 16);
    bytes[kDiskWriterDriveOffset] = settings.drive;
    bytes[kDiskWriterVolumeOffset] = settings.volume;
    bytes[kDiskWriterOrderOffset] = settings.prodosOrder ? 1 : 0;
    return bytes;
}

double diskChunkPauseSeconds(int32_t trackCount) {
    return kChunkSetupSeconds + trackCount * kTrackSeconds + kRewritesAChunk * kRewriteSeconds;
}

DiskRecording makeDiskRecording(FastStart start, std::span<const uint8_t> image,
                                const DiskWriterSettings& settings, int32_t rate,
                                int32_t leaderMilliseconds) {
    DiskRecording disk;
    disk.chunks = makeDiskChunks(image);
    const std::vector<uint8_t> writer = diskWriterWith(settings);
    const FastSegment segment{kDiskWriterAddress, writer};

    std::vector<std::vector<uint8_t>> headers;
    for (const DiskChunk& chunk : disk.chunks) {
        headers.push_back(diskChunkHeaderBytes(chunk.header));
    }
    std::vector<TrailingRecord> records;
    int32_t gap = onesFor(kDiskWriterStartSeconds);
    for (size_t k = 0; k < disk.chunks.size(); ++k) {
        records.push_back({gap, headers[k]});
        records.push_back({kFastRecordGapOnes, disk.chunks[k].payload});
        gap = onesFor(diskChunkPauseSeconds(disk.chunks[k].header.trackCount));
    }
    // The last chunk's pause closes the recording, so that its length is the
    // time the disk takes.
    disk.recording = makeFastRecording(start, {&segment, 1}, kDiskWriterAddress, rate,
                                       leaderMilliseconds, records, gap);
    int32_t pauseOnes = 0;
    for (size_t k = 0; k < records.size(); k += 2) {
        disk.chunkStarts.push_back(disk.recording.trailingStarts[k]);
        pauseOnes += records[k].gapOnes;
    }
    pauseOnes += gap;
    disk.pauseSeconds = static_cast<double>(pauseOnes) / kFastOnesPerSecond;
    return disk;
}
