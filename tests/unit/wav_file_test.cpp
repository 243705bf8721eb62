/*
 * Writes WAV files with writeWav into the test's temporary folder, reads them back whole and
 * compares the bytes: a 44-byte header, then the 8-bit samples as given. Where a test slices the
 * bytes, it asserts the size first, so that a short or absent file ends the test before an
 * iterator passes the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoder/wav_file.h"

namespace {

// A file that cannot be opened reads as an empty vector, which the callers' size checks then
// report. The empty braces make the end-of-stream iterator.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string tempPath(const char* name) {
    return testing::TempDir() + name;
}

}  // namespace

TEST(WavFile, HeaderOf1000SamplesAt44100) {
    // The RIFF size 0x040C is 1036, or 1000 + 36, and the data size 0x03E8 is 1000. The rate
    // 0xAC44 (44100) stands twice: at one byte per sample the byte rate equals the sample rate.
    const std::vector<uint8_t> expectedHeader = {
        0x52, 0x49, 0x46, 0x46, 0x0C, 0x04, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
        0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x44, 0xAC,
        0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x64, 0x61, 0x74, 0x61, 0xE8, 0x03, 0x00, 0x00};
    std::vector<uint8_t> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The cast wraps at 256: sample 37 is 259 - 256 = 3.
        samples[i] = static_cast<uint8_t>(i * 7);
    }
    const std::string path = tempPath("header.wav");
    ASSERT_EQ(writeWav(path.c_str(), 44100, samples.data(), 1000, {}).status, WavStatus::Written);
    const auto file = readFile(path);
    ASSERT_EQ(file.size(), 1044u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 44), expectedHeader);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), samples);
}

// Sizes and rates as fields: count + 36, count, and the rate's 32-bit pattern.
TEST(WavFile, SizeAndRateFields) {
    struct Case {
        int32_t count;
        int32_t rate;
        std::vector<uint8_t> riffSize, rate4, dataSize;
    };
    const Case cases[] = {
        {0, 44100, {36, 0, 0, 0}, {0x44, 0xAC, 0, 0}, {0, 0, 0, 0}},
        {1, 22050, {37, 0, 0, 0}, {0x22, 0x56, 0, 0}, {1, 0, 0, 0}},
        {3, -1, {39, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, {3, 0, 0, 0}},
        {2, 0, {38, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 0, 0}},
    };
    // Must hold at least as many samples as the largest count in the cases.
    const uint8_t samples[3] = {228, 28, 228};
    for (const Case& c : cases) {
        const std::string path = tempPath("fields.wav");
        ASSERT_EQ(writeWav(path.c_str(), c.rate, samples, c.count, {}).status, WavStatus::Written);
        const auto file = readFile(path);
        // Odd counts show that the data is not padded to an even length: 1 gives 45 bytes and 3
        // gives 47.
        ASSERT_EQ(file.size(), 44u + c.count) << "no pad byte for " << c.count;
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 4, file.begin() + 8), c.riffSize);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 24, file.begin() + 28), c.rate4);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 28, file.begin() + 32), c.rate4);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 40, file.begin() + 44), c.dataSize);
    }
}

TEST(WavFile, ReplacesAnExistingFile) {
    const std::string path = tempPath("replace.wav");
    {
        // The enclosing block closes this stream, so the 5000 bytes are in the file before
        // writeWav opens the same path. If any were left over, the size would not be 44 + 1.
        std::ofstream old(path, std::ios::binary);
        old << std::string(5000, 'x');
    }
    const uint8_t sample = 228;
    ASSERT_EQ(writeWav(path.c_str(), 44100, &sample, 1, {}).status, WavStatus::Written);
    EXPECT_EQ(readFile(path).size(), 45u);
}
