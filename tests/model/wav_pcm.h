// PCM WAV files as the cassette model reads them: 8-bit unsigned or 16-bit
// signed, any number of channels and any rate, of which the first channel is
// what a mono cassette input hears. Also writes them, for tests that make
// their own signals.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace model {

// One channel's samples scaled to full scale 1.0 (128 counts at 8 bits,
// 32768 at 16), so that levels compare across sample sizes.
struct PcmSignal {
    std::vector<float> samples;
    double sampleRate = 0;
};

struct WavRead {
    PcmSignal signal;
    std::string error;  // empty when the file was read
};

WavRead parseWav(std::span<const uint8_t> bytes);
WavRead readWav(const std::string& path);

struct WavFormat {
    uint32_t sampleRate = 44100;
    int bitsPerSample = 8;  // 8 or 16
    int channels = 1;
};

// A plain 44-byte-header PCM WAV of interleaved samples in full scale 1.0,
// rounded and clipped to the sample size.
std::vector<uint8_t> wavBytes(std::span<const float> interleaved, const WavFormat& format);
bool writeFile(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace model
