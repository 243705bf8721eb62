// Writes the 8-bit samples that tapescan scans for a WAV capture that it
// converts, raw, so that a test can hold them against another resampler's.
// Usage: convert_capture CAPTURE.wav SAMPLES.raw
#include <cstdint>
#include <cstdio>

#include "common/file_handle.h"
#include "common/file_loader.h"
#include "decoder/wave_convert.h"
#include "decoder/wave_header.h"

int main(int argc, char** argv) {
    ViewedBytes file;
    WaveFormat format;
    if (argc != 3 || viewFile(argv[1], INT64_MAX, nullptr, file) != LoadResult::Loaded ||
        !parseWaveFormat(file.bytes, file.length, format) || !isConvertible(format)) {
        std::fprintf(stderr, "not a capture that tapescan converts\n");
        return 1;
    }
    ConvertedSamples converted;
    if (convertWave(file.bytes + format.dataStart, dataLength(format, file.length), format,
                    converted) != ConvertResult::Converted) {
        std::fprintf(stderr, "conversion failed\n");
        return 1;
    }
    FileHandle out(std::fopen(argv[2], "wb"));
    const auto size = static_cast<size_t>(converted.length);
    return out && std::fwrite(converted.samples.get(), 1, size, out.get()) == size ? 0 : 1;
}
