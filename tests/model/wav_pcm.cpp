/*
 * Converts between WAV bytes and float samples in both directions. parseWav() walks the RIFF
 * chunks, takes the layout from the format chunk and returns at the first data chunk; readWav()
 * feeds it a whole file held in memory. wavBytes() builds header and samples in the same byte
 * order that parsing expects, and writeFile() puts bytes on disk. A parsing failure comes back as
 * a message beside an empty signal.
 */
#include "tests/model/wav_pcm.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace model {

namespace {

// The caller must make sure that at + 1 is in range. The bytes 44 AC give 0xAC44, which is 44100.
uint32_t little16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t little32(std::span<const uint8_t> bytes, size_t at) {
    return little16(bytes, at) | little16(bytes, at + 2) << 16;
}

void appendLittle(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A four-character literal fills the array together with its terminating NUL, which is left out of
// the output.
void appendTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(tag[i]));
    }
}

WavRead failure(std::string error) {
    return WavRead{{}, std::move(error)};
}

constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatExtensible = 0xFFFE;

}  // namespace

WavRead parseWav(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12 || !std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") ||
        !std::equal(bytes.begin() + 8, bytes.begin() + 12, "WAVE")) {
        return failure("not a RIFF WAVE file");
    }
    uint32_t channels = 0;
    uint32_t bits = 0;
    uint32_t rate = 0;
    size_t at = 12;
    // A chunk's tag and size take eight bytes, so a shorter tail ends the walk unread.
    while (at + 8 <= bytes.size()) {
        const uint32_t size = little32(bytes, at + 4);
        const size_t body = at + 8;
        // The size field may claim more than the file holds, so reads in the body are checked
        // against this count as well.
        const size_t available = bytes.size() - body;
        if (std::equal(bytes.begin() + at, bytes.begin() + at + 4, "fmt ")) {
            if (size < 16 || available < 16) {
                return failure("format chunk too short");
            }
            uint32_t format = little16(bytes, body);
            // An extensible header names its encoding 24 bytes into the body. A chunk too short
            // for that field keeps the code 0xFFFE and is refused below.
            if (format == kFormatExtensible && size >= 40 && available >= 40) {
                format = little16(bytes, body + 24);  // the sub-format's first bytes
            }
            if (format != kFormatPcm) {
                return failure("not PCM (format " + std::to_string(format) + ")");
            }
            channels = little16(bytes, body + 2);
            rate = little32(bytes, body + 4);
            bits = little16(bytes, body + 14);
            // Refusing zero channels here lets the data branch take a nonzero count as proof that
            // a format chunk came first, and keeps frameBytes from being zero.
            if (channels == 0 || rate == 0 || (bits != 8 && bits != 16)) {
                return failure("unsupported: " + std::to_string(channels) + " channels, " +
                               std::to_string(bits) + " bits, " + std::to_string(rate) + " Hz");
            }
        } else if (std::equal(bytes.begin() + at, bytes.begin() + at + 4, "data")) {
            if (channels == 0) {
                return failure("data before the format chunk");
            }
            // A stream's writer may leave the size unknown (0xFFFFFFFF) or
            // too large: the samples end with the file.
            const size_t frameBytes = channels * bits / 8;
            // A partial last frame is dropped: 10 bytes of 16-bit stereo, at 4 bytes a frame, give
            // 2 frames.
            const size_t frames = std::min<size_t>(size, available) / frameBytes;
            WavRead read;
            read.signal.sampleRate = rate;
            read.signal.samples.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                const size_t sample = body + i * frameBytes;
                // Reading at the frame's start picks the first channel. Eight-bit samples are
                // unsigned around 128, so 0 becomes -1.0 and 192 becomes 0.5; the int16_t cast
                // restores the sign of 16-bit ones.
                read.signal.samples[i] =
                    bits == 8 ? (bytes[sample] - 128) / 128.0f
                              : static_cast<int16_t>(little16(bytes, sample)) / 32768.0f;
            }
            return read;
        }
        at = body + size + (size & 1);  // chunks are padded to an even length
    }
    return failure("no data chunk");
}

WavRead readWav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return failure("cannot open " + path);
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
    // The samples are converted into a vector of their own, so the result outlives `bytes`.
    return parseWav(bytes);
}

std::vector<uint8_t> wavBytes(std::span<const float> interleaved, const WavFormat& format) {
    const uint32_t sampleBytes = format.bitsPerSample / 8;
    const auto dataBytes = static_cast<uint32_t>(interleaved.size() * sampleBytes);
    const uint32_t frameBytes = sampleBytes * format.channels;
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    appendTag(out, "RIFF");
    // The RIFF size excludes its own tag and size field: 4 bytes of WAVE, 24 of format chunk and 8
    // of data header make the 36.
    appendLittle(out, 36 + dataBytes, 4);
    appendTag(out, "WAVE");
    appendTag(out, "fmt ");
    appendLittle(out, 16, 4);
    appendLittle(out, kFormatPcm, 2);
    appendLittle(out, format.channels, 2);
    appendLittle(out, format.sampleRate, 4);
    // Bytes per second, for example 44100 * 4 = 176400 for 16-bit stereo.
    appendLittle(out, format.sampleRate * frameBytes, 4);
    appendLittle(out, frameBytes, 2);
    appendLittle(out, format.bitsPerSample, 2);
    appendTag(out, "data");
    appendLittle(out, dataBytes, 4);
    for (const float sample : interleaved) {
        if (format.bitsPerSample == 8) {
            // A sample of 1.0 rounds to 256 and is held at 255; without the clamp the cast would
            // wrap it to 0, the opposite extreme.
            out.push_back(
                static_cast<uint8_t>(std::clamp(std::lround(sample * 128 + 128), 0L, 255L)));
        } else {
            // Here 1.0 gives 32768 and is held at 32767. The unsigned cast keeps a negative
            // value's two's-complement bits: -0.5 becomes -16384, or 0xC000, written as 00 C0.
            const long value = std::clamp(std::lround(sample * 32768), -32768L, 32767L);
            appendLittle(out, static_cast<uint16_t>(value), 2);
        }
    }
    return out;
}

bool writeFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace model
