// Writes the 8-bit samples that tapescan scans for a WAV capture that it
// converts, raw, so that a test can hold them against another resampler's.
// Usage: convert_capture CAPTURE.wav SAMPLES.raw
#include <cstdio>

#include "common/file_handle.h"
#include "common/file_loader.h"
#include "decoder/wave_convert.h"
#include "decoder/wave_header.h"

int main(int argc, char** argv) {
    WaveFormat format;
    LoadedBytes file;
    if (argc != 3 || !readWaveFormatOf(argv[1], format) || !isConvertible(format) ||
        loadFile(argv[1], 0, nullptr, file) != LoadResult::Loaded) {
        std::fprintf(stderr, "not a capture that tapescan converts\n");
        return 1;
    }
    ConvertedSamples converted;
    if (convertWave(file.bytes.get() + format.dataStart, dataLength(format, file.length), format,
                    converted) != ConvertResult::Converted) {
        std::fprintf(stderr, "conversion failed\n");
        return 1;
    }
    FileHandle out(std::fopen(argv[2], "wb"));
    const auto size = static_cast<size_t>(converted.length);
    return out && std::fwrite(converted.samples.get(), 1, size, out.get()) == size ? 0 : 1;
}
