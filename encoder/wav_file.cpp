/*
 * Builds the header in memory, then sends it and the samples through one OutputFile, which is
 * committed only at the end. The first failed write stops the later ones and skips the commit, and
 * the reason travels back in the file's failure field.
 */
#include "wav_file.h"

#include <algorithm>

#include "common/output_file.h"
#include "common/test_seam.h"

namespace {

constexpr uint32_t kPcmFormatTag = 1;

constexpr int kWavHeaderSize = 44;

void putLittleEndian(uint8_t* at, uint32_t value, int width) {
    // Low byte first, whatever the host's own order: 44100 (0xAC44) at width 4 becomes 44 AC 00
    // 00. The width must not exceed 4, as a 32-bit value cannot be shifted by 32.
    for (int i = 0; i < width; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void putTag(uint8_t* at, const char (&tag)[5]) {
    // Stops before the literal's terminating null, which must not reach the header.
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(tag[i]);
    }
}

// Sizes are unsigned 32-bit fields: the count is 0 or more, so count + 36 fits.
void fillWavHeader(uint8_t (&header)[kWavHeaderSize], int32_t rate, int32_t count) {
    const auto rateBits = static_cast<uint32_t>(rate);
    const auto dataSize = static_cast<uint32_t>(count);
    putTag(header + 0, "RIFF");
    // The RIFF size leaves out its own tag and size field, 44 - 8 = 36: 1000 samples give 1036.
    putLittleEndian(header + 4, dataSize + 36, 4);
    putTag(header + 8, "WAVE");
    putTag(header + 12, "fmt ");
    putLittleEndian(header + 16, 16, 4);
    putLittleEndian(header + 20, kPcmFormatTag, 2);
    putLittleEndian(header + 22, 1, 2);
    putLittleEndian(header + 24, rateBits, 4);
    // Bytes per second equal the rate, since a mono 8-bit sample is one byte.
    putLittleEndian(header + 28, rateBits, 4);
    putLittleEndian(header + 32, 1, 2);
    putLittleEndian(header + 34, 8, 2);
    putTag(header + 36, "data");
    putLittleEndian(header + 40, dataSize, 4);
}

}  // namespace

WavResult writeWav(const char* path, int32_t rate, const uint8_t* samples, int32_t count,
                   const FileIdentity& input) {
    OutputFile file;
    switch (openOutputFile(path, input, file)) {
        case OutputResult::Opened:
            break;
        case OutputResult::IsInput:
            return {WavStatus::IsInput, {}};
        case OutputResult::CantOpen:
            return {WavStatus::Failed, file.failure};
    }
    uint8_t header[kWavHeaderSize];
    fillWavHeader(header, rate, count);
    bool written = writeOutputFile(file, header, sizeof header);
    // Straight from the caller's buffer, a mebibyte a call: the system takes
    // a gigabyte several times faster in such pieces than in one write.
    constexpr size_t kPiece = size_t{1} << 20;
    const auto sampleBytes = static_cast<size_t>(count);
    for (size_t done = 0; written && done < sampleBytes; done += kPiece) {
        // 2500000 samples go out as 1048576, 1048576 and 402848; a count of 0 leaves just the
        // header.
        const size_t piece = std::min(kPiece, sampleBytes - done);
        written = writeOutputFile(file, samples + done, piece);
        if (done == 0) {
            waitAtTestSeam();
        }
    }
    if (!written || !commitOutputFile(file)) {
        return {WavStatus::Failed, file.failure};
    }
    return {};
}
