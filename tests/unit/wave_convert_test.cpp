#include "decoder/wave_convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

WaveFormat formatOf(int32_t channels, int32_t bits, uint32_t rate, SampleCoding coding) {
    WaveFormat format{channels, bits, rate, coding};
    format.dataStart = 44;
    return format;
}

// Little-endian bytes of each value, as a WAV file holds them on any
// processor.
template <typename Value>
std::vector<uint8_t> bytesOf(const std::vector<Value>& values) {
    using Bits = std::conditional_t<sizeof(Value) == 8, uint64_t,
                                    std::conditional_t<sizeof(Value) == 4, uint32_t, uint16_t>>;
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * sizeof(Value));
    for (const Value value : values) {
        const auto bits = std::bit_cast<Bits>(value);
        for (size_t i = 0; i < sizeof(Value); ++i) {
            bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
    }
    return bytes;
}

std::vector<uint8_t> convert(const std::vector<uint8_t>& data, const WaveFormat& format,
                             int32_t& channel) {
    ConvertedSamples converted;
    EXPECT_EQ(convertWave(data.data(), static_cast<int64_t>(data.size()), format, converted),
              ConvertResult::Converted);
    channel = converted.channel;
    return {converted.samples.get(), converted.samples.get() + converted.length};
}

}  // namespace

TEST(WaveConvert, WhichHeadersAreConverted) {
    const struct {
        WaveFormat format;
        bool converted;
    } cases[] = {
        {formatOf(1, 16, 44100, SampleCoding::Integer), true},
        {formatOf(2, 24, 4000, SampleCoding::Integer), true},
        {formatOf(1, 32, 768000, SampleCoding::Integer), true},
        {formatOf(2, 8, 44100, SampleCoding::Integer), true},
        {formatOf(1, 32, 44100, SampleCoding::Float), true},
        {formatOf(1, 64, 44100, SampleCoding::Float), true},
        // 8-bit mono is read byte by byte, as ever.
        {formatOf(1, 8, 44100, SampleCoding::Integer), false},
        {formatOf(1, 16, 3999, SampleCoding::Integer), false},
        {formatOf(1, 16, 768001, SampleCoding::Integer), false},
        {formatOf(0, 16, 44100, SampleCoding::Integer), false},
        {formatOf(1, 12, 44100, SampleCoding::Integer), false},
        {formatOf(1, 16, 44100, SampleCoding::Float), false},
        {formatOf(1, 4, 44100, SampleCoding::Other), false},
        {WaveFormat{1, 16, 44100, SampleCoding::Integer}, false},  // no data chunk
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isConvertible(c.format), c.converted)
            << c.format.channels << " " << c.format.bitsPerSample << " " << c.format.sampleRate;
    }
}

// The largest sample count, 2^31 - 1, at its exact edge: at 48000 a frame is
// two samples but the last, which is one.
TEST(WaveConvert, ConvertedLengthAtTheLargestSampleCount) {
    EXPECT_EQ(convertedLength(1, 44100), 1);
    EXPECT_EQ(convertedLength(441, 44100), 958);
    EXPECT_EQ(convertedLength(7, 96000), 7);
    EXPECT_EQ(convertedLength(7, 192000), 7);
    EXPECT_EQ(convertedLength(int64_t{1} << 30, 48000), 2147483647);
    EXPECT_EQ(convertedLength((int64_t{1} << 30) + 1, 48000), 2147483649);

    // Refused before anything is read or allocated: the data is never touched.
    const WaveFormat format = formatOf(1, 16, 48000, SampleCoding::Integer);
    ConvertedSamples converted;
    const auto* nowhere = reinterpret_cast<const uint8_t*>(&format);
    EXPECT_EQ(convertWave(nowhere, ((int64_t{1} << 30) + 1) * 2, format, converted),
              ConvertResult::TooLong);
    EXPECT_EQ(convertWave(nowhere, 1, format, converted), ConvertResult::NoFrames);
    EXPECT_EQ(converted.length, 0);
}

// At 96000 and above the frames keep their rate, one sample each, so every
// value shows: the mean off, the 99.9th percentile at 100 around 128.
TEST(WaveConvert, LevelFromThePercentileNotFromAClick) {
    // A square wave of +-0.25 around 0.125, with one click of 1.0 and one of -2.0.
    std::vector<float> values;
    for (int i = 0; i < 5000; ++i) {
        values.push_back(i % 20 < 10 ? 0.375f : -0.125f);
    }
    values[100] = 1.0f;
    values[200] = -2.0f;
    int32_t channel = 0;
    const std::vector<uint8_t> samples =
        convert(bytesOf(values), formatOf(1, 32, 96000, SampleCoding::Float), channel);
    ASSERT_EQ(samples.size(), values.size());
    EXPECT_EQ(channel, 1);
    for (size_t i = 0; i < values.size(); ++i) {
        const int expected = i == 100 ? 255 : i == 200 ? 0 : values[i] > 0 ? 228 : 28;
        ASSERT_EQ(samples[i], expected) << i;
    }
}

// Every format gives the same samples for the same signal; the channel with
// the most energy about its own mean is taken, whatever its DC or sign.
TEST(WaveConvert, EveryFormatAndTheLoudestChannel) {
    constexpr int kFrames = 4000;
    auto level = [](int i) { return (i / 7) % 2 == 0 ? 0.5 : -0.5; };
    std::vector<uint8_t> expected;
    for (int i = 0; i < kFrames; ++i) {
        expected.push_back(level(i) > 0 ? 228 : 28);
    }
    std::vector<int16_t> mono16;
    std::vector<int16_t> stereo16;  // left: weaker, with a large DC; right: inverted
    std::vector<uint8_t> stereo8;
    std::vector<uint8_t> mono24;
    std::vector<int32_t> mono32;
    std::vector<double> stereo64;
    for (int i = 0; i < kFrames; ++i) {
        const auto value = static_cast<int32_t>(level(i) * 32768);
        mono16.push_back(static_cast<int16_t>(value));
        stereo16.push_back(static_cast<int16_t>(10000 + value / 3));
        stereo16.push_back(static_cast<int16_t>(-value));
        stereo8.push_back(128);
        stereo8.push_back(static_cast<uint8_t>(128 + value / 256));
        for (const int shift : {0, 8, 16}) {
            mono24.push_back(static_cast<uint8_t>((value * 256 + 5) >> shift));
        }
        mono32.push_back(value * 65536 + 12345);
        stereo64.push_back(level(i) / 1000);
        stereo64.push_back(level(i));
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        WaveFormat format;
        int32_t channel;
        bool inverted;
    };
    const Case cases[] = {
        {"16-bit mono", bytesOf(mono16), formatOf(1, 16, 96000, SampleCoding::Integer), 1, false},
        {"16-bit stereo", bytesOf(stereo16), formatOf(2, 16, 96000, SampleCoding::Integer), 2,
         true},
        {"8-bit stereo", stereo8, formatOf(2, 8, 96000, SampleCoding::Integer), 2, false},
        {"24-bit mono", mono24, formatOf(1, 24, 96000, SampleCoding::Integer), 1, false},
        {"32-bit mono", bytesOf(mono32), formatOf(1, 32, 192000, SampleCoding::Integer), 1, false},
        {"64-bit float stereo", bytesOf(stereo64), formatOf(2, 64, 96000, SampleCoding::Float), 2,
         false},
    };
    for (const Case& c : cases) {
        int32_t channel = 0;
        std::vector<uint8_t> samples = convert(c.bytes, c.format, channel);
        EXPECT_EQ(channel, c.channel) << c.what;
        if (c.inverted) {
            for (uint8_t& sample : samples) {
                sample = static_cast<uint8_t>(256 - sample);
            }
        }
        EXPECT_EQ(samples, expected) << c.what;
    }
}

// A header may name up to 65535 channels: each is weighed, whatever the
// count, and the loudest in the band is found among them all. Both live
// channels carry 2 ms of a 1000 Hz square wave at 96000.
TEST(WaveConvert, LoudestOfTheMostChannelsAHeaderCanName) {
    constexpr int32_t kChannels = 65535;
    constexpr int32_t kLoudest = 40000;
    constexpr int kFrames = 192;
    std::vector<int16_t> frames(size_t{kChannels} * kFrames, 0);
    for (int f = 0; f < kFrames; ++f) {
        const bool high = f % 96 < 48;
        frames[size_t{kChannels} * f + 7] = static_cast<int16_t>(high ? 100 : -100);
        frames[size_t{kChannels} * f + kLoudest - 1] = static_cast<int16_t>(high ? 20000 : -20000);
    }
    int32_t channel = 0;
    const std::vector<uint8_t> samples =
        convert(bytesOf(frames), formatOf(kChannels, 16, 96000, SampleCoding::Integer), channel);
    EXPECT_EQ(channel, kLoudest);
    ASSERT_EQ(samples.size(), size_t{kFrames});
    EXPECT_GT(samples[0], 200);
    EXPECT_LT(samples[50], 56);
}

// A dead channel that carries hum louder than the signal: by total energy it
// would be taken; by energy in the cassette's band the live one is.
TEST(WaveConvert, TheChannelWithTheBandNotTheHum) {
    constexpr uint32_t kRate = 44100;
    constexpr int kFrames = 44100;
    std::vector<int16_t> frames(size_t{2} * kFrames);
    for (int f = 0; f < kFrames; ++f) {
        // 50 Hz hum of peak 20000 (RMS 14142) with its third harmonic, and a
        // 1000 Hz square wave of 8000 (RMS 8000).
        const double t = static_cast<double>(f) / kRate;
        frames[size_t{2} * f] =
            static_cast<int16_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * 50 * t) +
                                             2000 * std::sin(2 * std::numbers::pi * 150 * t)));
        frames[size_t{2} * f + 1] = static_cast<int16_t>(f * 2000 / kRate % 2 == 0 ? 8000 : -8000);
    }
    int32_t channel = 0;
    convert(bytesOf(frames), formatOf(2, 16, kRate, SampleCoding::Integer), channel);
    EXPECT_EQ(channel, 2);
    // The other order, so that the first of equals is not what picks it.
    for (int f = 0; f < kFrames; ++f) {
        std::swap(frames[size_t{2} * f], frames[size_t{2} * f + 1]);
    }
    convert(bytesOf(frames), formatOf(2, 16, kRate, SampleCoding::Integer), channel);
    EXPECT_EQ(channel, 1);
}
