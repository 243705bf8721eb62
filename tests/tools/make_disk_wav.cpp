// A recording that writes a disk, as encoder/disk_recording.h makes it, for
// the tapescan tests, damaged where a row asks:
//
//   make_disk_wav IMAGE OUT.wav [RATE] [--prodos] [--flip K] [--header K] [--cut K]
//                 [--gap K] [--drop K]
//
// RATE is 44100 (the default) or 48000. --prodos sets the writer's order
// byte. --flip K inverts a run of samples inside chunk K's data record,
// --header K one inside its header record; --cut K ends the recording inside
// chunk K's data record, --gap K halfway through the gap before its header;
// --drop K leaves chunk K out, from its gap to the next chunk's, which
// follows the chunk before it. A chunk's header starts after its gap: the
// writer's start before the first, the pause after the chunk before it
// otherwise.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "encoder/disk_recording.h"
#include "encoder/wav_file.h"

namespace {

// Where chunk `k` (from 1) has its header's sync, in seconds.
double headerSync(const DiskRecording& disk, size_t k) {
    const double gap = k == 1 ? kDiskWriterStartSeconds
                              : diskChunkPauseSeconds(disk.chunks[k - 2].header.trackCount);
    return disk.chunkStarts[k - 1] + std::ceil(gap * kFastOnesPerSecond) / kFastOnesPerSecond;
}

// The header record lasts 5.9 to 10.4 ms, its data record starts 22 to 27 ms
// after the sync and lasts 118 ms at the least (a chunk of 9 tracks each sent
// as 16 one values).
constexpr double kInHeader = 0.003;
constexpr double kInData = 0.06;
constexpr double kCutInData = 0.08;

void invert(ByteBuffer& samples, double seconds, int32_t rate, int32_t count) {
    const auto first = static_cast<int32_t>(std::lround(seconds * rate));
    for (int32_t i = first; i < first + count && i < samples.length; ++i) {
        samples.data[i] = static_cast<uint8_t>(256 - samples.data[i]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "make_disk_wav IMAGE OUT.wav [RATE] [--prodos] [--flip K] "
                     "[--header K] [--cut K] [--gap K] [--drop K]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), {}};
    if (image.size() != kDiskImageBytes) {
        std::fprintf(stderr, "not a 143360-byte image: %s\n", argv[1]);
        return 2;
    }
    int32_t rate = 44100;
    DiskWriterSettings settings;
    struct Fault {
        const char* option;
        size_t chunk;
    };
    std::vector<Fault> faults;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--prodos") == 0) {
            settings.prodosOrder = true;
        } else if (argv[i][0] == '-' && i + 1 < argc) {
            faults.push_back({argv[i], std::strtoul(argv[i + 1], nullptr, 10)});
            ++i;
        } else {
            rate = std::atoi(argv[i]);
        }
    }
    DiskRecording disk = makeDiskRecording(FastStart::Monitor, image, settings, rate, 1000);
    ByteBuffer& samples = disk.recording.samples;
    for (const Fault& fault : faults) {
        if (fault.chunk < 1 || fault.chunk > disk.chunks.size()) {
            std::fprintf(stderr, "no chunk %zu\n", fault.chunk);
            return 2;
        }
        const double sync = headerSync(disk, fault.chunk);
        if (std::strcmp(fault.option, "--flip") == 0) {
            invert(samples, sync + kInData, rate, 40);
        } else if (std::strcmp(fault.option, "--header") == 0) {
            invert(samples, sync + kInHeader, rate, 20);
        } else if (std::strcmp(fault.option, "--cut") == 0) {
            samples.length = static_cast<int32_t>(std::lround((sync + kCutInData) * rate));
        } else if (std::strcmp(fault.option, "--gap") == 0) {
            const double start = disk.chunkStarts[fault.chunk - 1];
            samples.length = static_cast<int32_t>(std::lround((start + sync) / 2 * rate));
        } else if (std::strcmp(fault.option, "--drop") == 0 && fault.chunk < disk.chunks.size()) {
            const auto from = std::lround(disk.chunkStarts[fault.chunk - 1] * rate);
            const auto to = std::lround(disk.chunkStarts[fault.chunk] * rate);
            std::copy(samples.data + to, samples.data + samples.length, samples.data + from);
            samples.length -= static_cast<int32_t>(to - from);
        } else {
            std::fprintf(stderr, "unknown option: %s\n", fault.option);
            return 2;
        }
    }
    if (writeWav(argv[2], rate, samples.data, samples.length, {}).status != WavStatus::Written) {
        std::fprintf(stderr, "can't write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
