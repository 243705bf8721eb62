#include "tests/model/wav_pcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace model;

// Headers as other programs write them, and what is refused.
TEST(WavPcm, Headers) {
    const std::vector<uint8_t> plain = wavBytes(std::vector<float>{0.5f, -0.5f}, {8000, 16, 1});
    const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = plain;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<long>(at));
        return copy;
    };
    // A LIST chunk of odd length, padded, before the data.
    std::vector<uint8_t> listed(plain.begin(), plain.begin() + 36);
    for (const char byte : "LIST\3\0\0\0abc") {
        listed.push_back(static_cast<uint8_t>(byte));  // the string's end is the pad byte
    }
    listed.insert(listed.end(), plain.begin() + 36, plain.end());
    // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format, as sox writes for more
    // than two channels.
    std::vector<uint8_t> extensible(plain.begin(), plain.begin() + 20);
    for (const uint8_t byte :
         {0xFE, 0xFF, 1,    0, 0x40, 0x1F, 0, 0,    0x80, 0x3E, 0,    0,   2, 0,
          16,   0,    22,   0, 16,   0,    4, 0,    0,    0,    1,    0,   0, 0,
          0,    0,    0x10, 0, 0x80, 0,    0, 0xAA, 0,    0x38, 0x9B, 0x71}) {
        extensible.push_back(static_cast<uint8_t>(byte));
    }
    extensible.insert(extensible.end(), plain.begin() + 36, plain.end());
    extensible[16] = 40;  // the format chunk's size
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;  // empty: read as 0.5, -0.5
    };
    const Case cases[] = {
        {"plain", plain, ""},
        {"an odd chunk before the data", listed, ""},
        {"extensible PCM", extensible, ""},
        {"a data size past the end", patched(40, {0xFF, 0xFF, 0xFF, 0xFF}), ""},
        {"24 bits", patched(34, {24}), "unsupported: 1 channels, 24 bits, 8000 Hz"},
        {"floating point", patched(20, {3}), "not PCM (format 3)"},
        {"not RIFF", patched(0, {'R', 'I', 'F', 'X'}), "not a RIFF WAVE file"},
        {"no data", std::vector<uint8_t>(plain.begin(), plain.begin() + 36), "no data chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WavRead read = parseWav(c.bytes);
        EXPECT_EQ(read.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(read.signal.sampleRate, 8000);
            EXPECT_EQ(read.signal.samples, (std::vector<float>{0.5f, -0.5f}));
        }
    }
}
