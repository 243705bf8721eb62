// The recording that writes a disk: the fast loader, the disk writer as its
// one segment, then the image in chunks, each followed by a pause of steady
// tone while the Apple II writes and checks its tracks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "disk/disk_chunks.h"
#include "fast_recording.h"

// What the writer is told before it is sent.
struct DiskWriterSettings {
    uint8_t slot = 6;   // 1 to 7
    uint8_t drive = 1;  // 1 or 2
    uint8_t volume = 254;
    bool prodosOrder = false;  // the image's sectors in ProDOS order
};

// The writer's bytes with its settings filled in.
std::vector<uint8_t> diskWriterWith(const DiskWriterSettings& settings);

// The gap before the first chunk, while the writer checks write protect and
// steps to track 0 (measured 0.266 s on the model).
constexpr double kDiskWriterStartSeconds = 0.30;

// The pause after a chunk of `trackCount` tracks: the writer expands it,
// writes and checks every track once and rewrites and checks two.
double diskChunkPauseSeconds(int32_t trackCount);

struct DiskRecording {
    FastRecording recording;
    std::vector<DiskChunk> chunks;
    // Where each chunk starts (its header's gap): where a replay plays from.
    std::vector<double> chunkStarts;
    double pauseSeconds = 0;  // all pauses, the first chunk's gap included
};

// The whole recording of a 143,360-byte image at `rate` (44100 or 48000).
// Throws std::bad_alloc when memory runs out.
DiskRecording makeDiskRecording(FastStart start, std::span<const uint8_t> image,
                                const DiskWriterSettings& settings, int32_t rate,
                                int32_t leaderMilliseconds);
