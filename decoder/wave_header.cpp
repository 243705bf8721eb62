#include "wave_header.h"

#include <cstring>

#include "common/file_length.h"

namespace {

// The header is only a hint: a file with more chunks than this before its
// format chunk is taken to have none.
constexpr int kMostChunks = 1000;
constexpr int kFormatChunkSize = 16;
// Below this rate a leader's half-cycles are too short to pass the leader
// test reliably.
constexpr uint32_t kLowestLockingRate = 32000;

uint32_t littleEndian(const uint8_t* at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

bool readExactly(std::FILE* file, uint8_t* into, size_t size) {
    return std::fread(into, 1, size, file) == size;
}

}  // namespace

bool readWaveFormat(std::FILE* file, WaveFormat& format) {
    uint8_t riff[12];
    if (!seekFromStart(file, 0) || !readExactly(file, riff, sizeof riff) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return false;
    }
    int64_t chunkStart = sizeof riff;
    for (int chunk = 0; chunk < kMostChunks; ++chunk) {
        uint8_t header[8];
        if (!seekFromStart(file, chunkStart) || !readExactly(file, header, sizeof header)) {
            return false;
        }
        const uint32_t size = littleEndian(header + 4, 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            uint8_t fields[kFormatChunkSize];
            if (size < kFormatChunkSize || !readExactly(file, fields, sizeof fields)) {
                return false;
            }
            // The extensible format keeps its channels and bits at the same places.
            format.channels = static_cast<int32_t>(littleEndian(fields + 2, 2));
            format.sampleRate = littleEndian(fields + 4, 4);
            format.bitsPerSample = static_cast<int32_t>(littleEndian(fields + 14, 2));
            return true;
        }
        // Chunks are padded to an even length.
        chunkStart += int64_t{8} + size + (size & 1);
    }
    return false;
}

std::string explainWaveFormat(const WaveFormat& format) {
    if (format.bitsPerSample != 8 || format.channels != 1) {
        const std::string channels = format.channels == 1 ? "mono"
                                     : format.channels == 2
                                         ? "stereo"
                                         : std::to_string(format.channels) + " channels";
        return "its header says " + std::to_string(format.bitsPerSample) + "-bit " + channels +
               ": convert it to 8-bit unsigned mono first";
    }
    if (format.sampleRate < kLowestLockingRate) {
        return "its header says 8-bit mono at " + std::to_string(format.sampleRate) +
               " samples per second: the leader cannot lock at that rate; record at 48000 or "
               "more";
    }
    return "";
}
