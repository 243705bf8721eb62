/*
 * Builds small WAV headers in memory and checks what parseWaveFormat makes of them: channels,
 * bits, rate, coding, and the place and size of the data. The helpers nest: le writes the numbers,
 * formatBody and chunk lay them out, riff wraps the chunks, and formatOf hands the bytes to the
 * parser. The later tests fill a WaveFormat directly, with no parsing, to check dataLength,
 * explainWaveFormat and describeWaveFormat.
 */
#include "decoder/wave_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The value's lowest `width` bytes, low byte first: le(44100, 2) is 0x44, 0xAC. The width must not
// exceed 4, as shifting a 32-bit value by 32 or more is undefined.
std::string le(uint32_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) {
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    }
    return bytes;
}

// The size field counts the body without its pad byte: "abc" is stored with size 3 but takes 8 + 3
// + 1 = 12 bytes, so that the next chunk starts at an even offset.
std::string chunk(const std::string& id, const std::string& body) {
    return id + le(static_cast<uint32_t>(body.size()), 4) + body +
           std::string(body.size() % 2, '\0');
}

// The 16 bytes common to all the format chunks here. Byte rate and block size are derived: 44100
// Hz, 2 channels and 16 bits give 176400 and 4. The block size divides as integers, so 4-bit mono
// gives 0.
std::string formatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bits / 8, 4) +
           le(channels * bits / 8, 2) + le(bits, 2);
}

// The RIFF size leaves out its own 8 bytes but counts the 4 of "WAVE", hence the + 4. The first
// chunk starts at offset 12.
std::string riff(const std::string& chunks) {
    return "RIFF" + le(static_cast<uint32_t>(chunks.size() + 4), 4) + "WAVE" + chunks;
}

// Parses the format of a recording of exactly these bytes, copied to a
// buffer of their size so that a read past their end shows.
bool formatOf(const std::string& bytes, WaveFormat& format) {
    // For an empty string, data() may be null, so the parser must go by the size of 0.
    const std::vector<uint8_t> recording(bytes.begin(), bytes.end());
    return parseWaveFormat(recording.data(), static_cast<int64_t>(recording.size()), format);
}

}  // namespace

TEST(WaveHeader, WalksTheChunksToTheFormat) {
    const std::string extensibleTail = le(22, 2) + le(24, 2) + le(4, 4) + std::string(16, 'g');
    struct Case {
        const char* what;
        std::string bytes;
        int32_t channels;
        int32_t bits;
        uint32_t rate;
    };
    // In the second case LIST starts at 12 and takes 12 bytes with its pad, so the format chunk is
    // at 24; a walk that forgot the pad would look for it at 23. The last two cases have no data
    // chunk, and their format must still be found.
    const Case cases[] = {
        {"plain", riff(chunk("fmt ", formatBody(1, 1, 44100, 8)) + chunk("data", "xy")), 1, 8,
         44100},
        {"odd chunk before",
         riff(chunk("LIST", "abc") + chunk("fmt ", formatBody(1, 2, 22050, 16))), 2, 16, 22050},
        {"extensible",
         riff(chunk("fmt ", formatBody(0xFFFE, 1, 96000, 24) + le(22, 2) + extensibleTail)), 1, 24,
         96000},
    };
    for (const Case& c : cases) {
        WaveFormat format;
        ASSERT_TRUE(formatOf(c.bytes, format)) << c.what;
        EXPECT_EQ(format.channels, c.channels) << c.what;
        EXPECT_EQ(format.bitsPerSample, c.bits) << c.what;
        EXPECT_EQ(format.sampleRate, c.rate) << c.what;
    }
}

TEST(WaveHeader, NoFormatWithoutAWholeHeader) {
    const std::string plain = riff(chunk("fmt ", formatBody(1, 1, 44100, 8)));
    // In turn: nothing at all, bytes with no RIFF mark, a wrong mark, a format chunk that promises
    // 16 bytes where 15 are left, a file with data but no format, and a format chunk of 14 bytes,
    // which ends before the bits field.
    const std::string cases[] = {
        "",
        std::string(200, '\x80'),
        "RIFX" + plain.substr(4),
        plain.substr(0, plain.size() - 1),
        riff(chunk("data", std::string(100, 'x'))),
        riff(chunk("fmt ", formatBody(1, 1, 44100, 8).substr(0, 14))),
    };
    for (const std::string& bytes : cases) {
        WaveFormat format;
        EXPECT_FALSE(formatOf(bytes, format)) << bytes.size() << " bytes";
    }
}

TEST(WaveHeader, TellsTheCodingAndFindsTheData) {
    // The length is given because the bytes begin with a zero: built from the pointer alone, the
    // string would be empty.
    const std::string guidTail =
        std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    // A 40-byte body: the common 16, then the extension's length of 22 in 2 bytes, then those 22:
    // valid bits (2), channel mask (4), sub-format (4) and the tail (12). Data right after it
    // starts at 12 + 8 + 40 + 8 = 68.
    auto extensible = [&](uint32_t subFormat, const std::string& tail) {
        return formatBody(0xFFFE, 2, 48000, 24) + le(22, 2) + le(20, 2) + le(3, 4) +
               le(subFormat, 4) + tail;
    };
    struct Case {
        const char* what;
        std::string bytes;
        SampleCoding coding;
        uint32_t tag;
        int64_t dataStart;
        uint32_t dataSize;
    };
    // The tag expected for an extensible header is its sub-format when the tail is guidTail, and
    // 0xFFFE itself with another tail. In the float case the data starts at 12 + 24 + 12 + 8 = 56,
    // the LIST pad included. Data that comes before the format is remembered, not lost. The
    // streamed size is kept as stored, since dataLength interprets it later; with no data chunk
    // the start is -1 and parsing still succeeds.
    const Case cases[] = {
        {"PCM", riff(chunk("fmt ", formatBody(1, 2, 44100, 16)) + chunk("data", "abcd")),
         SampleCoding::Integer, 1, 44, 4},
        {"float after an odd chunk",
         riff(chunk("fmt ", formatBody(3, 1, 44100, 32)) + chunk("LIST", "abc") +
              chunk("data", "abcd")),
         SampleCoding::Float, 3, 56, 4},
        {"extensible PCM", riff(chunk("fmt ", extensible(1, guidTail)) + chunk("data", "ab")),
         SampleCoding::Integer, 1, 68, 2},
        {"extensible float", riff(chunk("fmt ", extensible(3, guidTail)) + chunk("data", "ab")),
         SampleCoding::Float, 3, 68, 2},
        {"extensible A-law", riff(chunk("fmt ", extensible(6, guidTail)) + chunk("data", "ab")),
         SampleCoding::Other, 6, 68, 2},
        {"extensible, another GUID",
         riff(chunk("fmt ", extensible(1, std::string(12, 'x'))) + chunk("data", "ab")),
         SampleCoding::Other, 0xFFFE, 68, 2},
        {"ADPCM", riff(chunk("fmt ", formatBody(2, 1, 44100, 4)) + chunk("data", "ab")),
         SampleCoding::Other, 2, 44, 2},
        {"data before the format",
         riff(chunk("data", "abcdef") + chunk("fmt ", formatBody(1, 1, 44100, 16))),
         SampleCoding::Integer, 1, 20, 6},
        {"streamed", riff(chunk("fmt ", formatBody(1, 1, 44100, 16))) + "data" + le(0xFFFFFFFF, 4),
         SampleCoding::Integer, 1, 44, 0xFFFFFFFF},
        {"no data", riff(chunk("fmt ", formatBody(1, 1, 44100, 16))), SampleCoding::Integer, 1, -1,
         0},
    };
    for (const Case& c : cases) {
        WaveFormat format;
        ASSERT_TRUE(formatOf(c.bytes, format)) << c.what;
        EXPECT_EQ(format.coding, c.coding) << c.what;
        EXPECT_EQ(format.formatTag, c.tag) << c.what;
        EXPECT_EQ(format.dataStart, c.dataStart) << c.what;
        EXPECT_EQ(format.dataSize, c.dataSize) << c.what;
    }
}

// A size of 0 or 0xFFFFFFFF, or one past the end, runs to the end of the file.
TEST(WaveHeader, DataLengthOfStreamedCaptures) {
    // With the data at 44 of 1000 bytes, 956 are left: a size of 956 just fits, and 957 is cut to
    // 956.
    const struct {
        uint32_t size;
        int64_t expected;
    } cases[] = {{100, 100}, {956, 956}, {957, 956}, {0, 956}, {0xFFFFFFFF, 956}};
    for (const auto& c : cases) {
        WaveFormat format;
        format.dataStart = 44;
        format.dataSize = c.size;
        EXPECT_EQ(dataLength(format, 1000), c.expected) << c.size;
    }
}

TEST(WaveHeader, ExplainsFormatsThatHoldNoReadableBlock) {
    // Ends just before the input path, as each case appends its own quoted names.
    const std::string up =
        " samples per second: if it is a tape, convert it up to 96000 first: sox ";
    // The file names are part of this text, so the cases that use it must pass "tape.wav" as their
    // path.
    const std::string to16 =
        ", which tapescan does not read: convert it to 16-bit PCM, which tapescan resamples "
        "itself: sox 'tape.wav' -e signed-integer -b 16 'tape-16bit.wav'";
    const auto pcm = SampleCoding::Integer;
    const auto other = SampleCoding::Other;
    struct Case {
        WaveFormat format;
        std::string path;
        std::string explanation;
    };
    // The rate is judged first: 16-bit stereo at 768001 gets the rate message, not the advice on
    // 16-bit PCM. For 8-bit mono, 96000 needs no explanation and 95999 does. In the output name
    // only the last extension is dropped ("s.x.wav" becomes "s.x-96k.wav"); a dot in a folder's
    // name, or one that begins the file's name, does not count as an extension. A quote in a path
    // is written as '\'' so that the shell command stays whole.
    const Case cases[] = {
        {{1, 8, 96000, pcm}, "tape.wav", ""},
        {{1, 8, 95999, pcm},
         "tape.wav",
         "its header says 8-bit mono at 95999" + up +
             "'tape.wav' -r 96000 -b 8 -e unsigned-integer 'tape-96k.wav'"},
        {{1, 8, 22050, pcm},
         "my tapes/Bob's.x.wav",
         "its header says 8-bit mono at 22050" + up +
             "'my tapes/Bob'\\''s.x.wav' -r 96000 -b 8 -e unsigned-integer "
             "'my tapes/Bob'\\''s.x-96k.wav'"},
        {{1, 8, 44100, pcm},
         "old.d/tape",
         "its header says 8-bit mono at 44100" + up +
             "'old.d/tape' -r 96000 -b 8 -e unsigned-integer "
             "'old.d/tape-96k.wav'"},
        {{1, 8, 44100, pcm},
         ".wav",
         "its header says 8-bit mono at 44100" + up +
             "'.wav' -r 96000 -b 8 -e unsigned-integer '.wav-96k.wav'"},
        // The converter's rates at their edges, whatever the format.
        {{1, 8, 4000, pcm},
         "tape.wav",
         "its header says 8-bit mono at 4000" + up +
             "'tape.wav' -r 96000 -b 8 -e unsigned-integer 'tape-96k.wav'"},
        {{1, 8, 3999, pcm},
         "tape.wav",
         "its header says a rate of 3999 samples per second, which no recording has"},
        {{1, 8, 768000, pcm}, "tape.wav", ""},
        {{2, 16, 768001, pcm},
         "tape.wav",
         "its header says a rate of 768001 samples per second, which no recording has"},
        {{2, 16, 1, pcm},
         "tape.wav",
         "its header says a rate of 1 samples per second, which no recording has"},
        // Codings named, with the command to 16-bit PCM.
        {{2, 16, 44100, pcm}, "tape.wav", "its header says 16-bit stereo at 44100" + to16},
        {{6, 12, 48000, pcm}, "tape.wav", "its header says 12-bit 6 channels at 48000" + to16},
        {{1, 16, 44100, SampleCoding::Float},
         "tape.wav",
         "its header says 16-bit float mono at 44100" + to16},
        {{1, 8, 8000, other, 6}, "tape.wav", "its header says A-law mono at 8000" + to16},
        {{2, 8, 8000, other, 7}, "tape.wav", "its header says mu-law stereo at 8000" + to16},
        {{1, 4, 22050, other, 2}, "tape.wav", "its header says 4-bit ADPCM mono at 22050" + to16},
        {{1, 4, 22050, other, 0x11},
         "tape.wav",
         "its header says 4-bit ADPCM mono at 22050" + to16},
        {{1, 0, 44100, other, 0x55},
         "tape.wav",
         "its header says format 0x0055 mono at 44100" + to16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(explainWaveFormat(c.format, c.path), c.explanation) << c.explanation;
    }
}

// One and two channels have names, and from three on the number is given. Only float is named as a
// coding; integer is left unsaid.
TEST(WaveHeader, Describes) {
    EXPECT_EQ(describeWaveFormat({2, 16, 44100, SampleCoding::Integer}), "16-bit stereo at 44100");
    EXPECT_EQ(describeWaveFormat({1, 64, 8000, SampleCoding::Float}), "64-bit float mono at 8000");
    EXPECT_EQ(describeWaveFormat({3, 24, 48000, SampleCoding::Integer}),
              "24-bit 3 channels at 48000");
}
