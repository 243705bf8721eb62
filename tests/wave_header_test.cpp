/*
 * Checks readWaveFormat on real temporary files, and the one-argument explainWaveFormat on formats
 * filled in by hand. Header bytes are built from strings, innermost first: le for numbers,
 * formatBody and chunk for the parts, riff for the whole; formatOf then writes them to a file and
 * reads the format back.
 */
#include "decoder/wave_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/file_handle.h"

namespace {

// Low byte first, whatever the processor: le(22050, 2) is 0x22, 0x56.
std::string le(uint32_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) {
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    }
    return bytes;
}

// An odd body gets a zero byte after it that the size field does not count; an even one gets none.
std::string chunk(const std::string& id, const std::string& body) {
    return id + le(static_cast<uint32_t>(body.size()), 4) + body +
           std::string(body.size() % 2, '\0');
}

std::string formatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bits / 8, 4) +
           le(channels * bits / 8, 2) + le(bits, 2);
}

// For one 16-byte format chunk the size is 24 + 4 = 28, and the whole file is 36 bytes.
std::string riff(const std::string& chunks) {
    return "RIFF" + le(static_cast<uint32_t>(chunks.size() + 4), 4) + "WAVE" + chunks;
}

// Reads the format from a temporary file holding `bytes`.
bool formatOf(const std::string& bytes, WaveFormat& format) {
    FileHandle file(std::tmpfile());
    EXPECT_TRUE(file);
    // The position is left at the end of what was written, with no rewind here, so readWaveFormat
    // has to seek to the start itself. A stream open for update also needs a seek or flush between
    // writing and reading.
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    return readWaveFormat(file.get(), format);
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
    // Cutting one byte leaves 35 of 36, so the format chunk runs past the end of the file; the
    // last case has a complete chunk that is itself too short, at 14 bytes.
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

TEST(WaveHeader, ExplainsFormatsThatHoldNoReadableBlock) {
    struct Case {
        WaveFormat format;
        std::string explanation;
    };
    // For 8-bit mono the limit is 32000: that rate passes and 31999 is explained. Channels and
    // bits are judged before the rate, so 8-bit stereo at 8000 is told to convert and hears
    // nothing of its low rate.
    const Case cases[] = {
        {{1, 8, 44100}, ""},
        {{1, 8, 32000}, ""},
        {{1, 8, 31999},
         "its header says 8-bit mono at 31999 samples per second: the leader cannot lock at "
         "that rate; record at 48000 or more"},
        {{2, 16, 44100}, "its header says 16-bit stereo: convert it to 8-bit unsigned mono first"},
        {{2, 8, 8000}, "its header says 8-bit stereo: convert it to 8-bit unsigned mono first"},
        {{6, 32, 48000},
         "its header says 32-bit 6 channels: convert it to 8-bit unsigned mono first"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(explainWaveFormat(c.format), c.explanation);
    }
}
