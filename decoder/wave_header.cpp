#include "wave_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A file with more chunks than this before its format and data chunks is
// taken to have none.
constexpr int kMostChunks = 1000;
constexpr uint32_t kFormatChunkSize = 16;
// The extensible format's chunk: the plain fields, the size of the
// extension, the valid bits, the channel mask and the SubFormat GUID.
constexpr uint32_t kExtensibleChunkSize = 40;
constexpr uint32_t kPcmTag = 1;
constexpr uint32_t kMicrosoftAdpcmTag = 2;
constexpr uint32_t kFloatTag = 3;
constexpr uint32_t kALawTag = 6;
constexpr uint32_t kMuLawTag = 7;
constexpr uint32_t kImaAdpcmTag = 0x11;
constexpr uint32_t kExtensibleTag = 0xFFFE;
// The SubFormat GUID of the extensible format begins with the plain format
// tag; these are the 12 bytes of the base GUID that follow it.
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// A data size that a streaming writer leaves for "not known yet".
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

uint32_t littleEndian(const uint8_t* at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

// The tag, the extensible format's SubFormat's in its place; an extensible
// format without a SubFormat of the base GUID keeps kExtensibleTag.
uint32_t formatTagOf(const uint8_t* fields, uint32_t size) {
    const uint32_t tag = littleEndian(fields, 2);
    if (tag != kExtensibleTag || size < kExtensibleChunkSize || littleEndian(fields + 16, 2) < 22 ||
        std::memcmp(fields + 28, kSubFormatTail, sizeof kSubFormatTail) != 0) {
        return tag;
    }
    return littleEndian(fields + 24, 4);
}

SampleCoding codingOf(uint32_t tag) {
    return tag == kPcmTag     ? SampleCoding::Integer
           : tag == kFloatTag ? SampleCoding::Float
                              : SampleCoding::Other;
}

// The coding of samples that are neither PCM nor float, in words.
std::string otherCodingWords(const WaveFormat& format) {
    switch (format.formatTag) {
        case kALawTag:
            return "A-law";
        case kMuLawTag:
            return "mu-law";
        case kMicrosoftAdpcmTag:
        case kImaAdpcmTag:
            return std::to_string(format.bitsPerSample) + "-bit ADPCM";
        default:
            break;
    }
    char tag[32];
    std::snprintf(tag, sizeof tag, "format 0x%04X", format.formatTag);
    return tag;
}

// A path in single quotes, as a POSIX shell reads it whatever it holds.
std::string shellQuoted(const std::string& path) {
    std::string quoted = "'";
    for (const char c : path) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// `path` with its extension, if its last name has one, replaced by `tail`.
std::string withTail(const std::string& path, const char* tail) {
    const size_t nameStart = path.find_last_of("/\\") + 1;  // 0 without a folder
    const size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return (hasExtension ? path.substr(0, dot) : path) + tail;
}

std::string channelWords(int32_t channels) {
    return channels == 1   ? "mono"
           : channels == 2 ? "stereo"
                           : std::to_string(channels) + " channels";
}

}  // namespace

bool parseWaveFormat(const uint8_t* bytes, int64_t length, WaveFormat& format) {
    constexpr int64_t kRiffBytes = 12;
    if (length < kRiffBytes || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool formatFound = false;
    int64_t chunkStart = kRiffBytes;
    for (int chunk = 0; chunk < kMostChunks && length - chunkStart >= 8; ++chunk) {
        const uint8_t* header = bytes + chunkStart;
        const uint32_t size = littleEndian(header + 4, 4);
        if (std::memcmp(header, "fmt ", 4) == 0 && !formatFound) {
            const int64_t fieldsRead = std::min(size, kExtensibleChunkSize);
            if (size < kFormatChunkSize || length - (chunkStart + 8) < fieldsRead) {
                return false;
            }
            uint8_t fields[kExtensibleChunkSize] = {};
            std::memcpy(fields, header + 8, static_cast<size_t>(fieldsRead));
            // The extensible format keeps its channels and bits at the same places.
            format.channels = static_cast<int32_t>(littleEndian(fields + 2, 2));
            format.sampleRate = littleEndian(fields + 4, 4);
            format.bitsPerSample = static_cast<int32_t>(littleEndian(fields + 14, 2));
            format.formatTag = formatTagOf(fields, size);
            format.coding = codingOf(format.formatTag);
            formatFound = true;
        } else if (std::memcmp(header, "data", 4) == 0 && format.dataStart < 0) {
            format.dataStart = chunkStart + 8;
            format.dataSize = size;
            // A streamed size says nothing of where the next chunk starts.
            if (formatFound || size == 0 || size == kUnknownSize) {
                break;
            }
        }
        if (formatFound && format.dataStart >= 0) {
            break;
        }
        // Chunks are padded to an even length.
        chunkStart += int64_t{8} + size + (size & 1);
    }
    return formatFound;
}

int64_t dataLength(const WaveFormat& format, int64_t fileLength) {
    const int64_t toTheEnd = std::max(int64_t{0}, fileLength - format.dataStart);
    if (format.dataSize == 0 || format.dataSize == kUnknownSize || format.dataSize > toTheEnd) {
        return toTheEnd;
    }
    return format.dataSize;
}

std::string describeWaveFormat(const WaveFormat& format) {
    const std::string coding = format.coding == SampleCoding::Other ? otherCodingWords(format)
                               : format.coding == SampleCoding::Float
                                   ? std::to_string(format.bitsPerSample) + "-bit float"
                                   : std::to_string(format.bitsPerSample) + "-bit";
    return coding + " " + describeChannelsAndRate(format.channels, format.sampleRate);
}

std::string describeChannelsAndRate(int32_t channels, uint32_t rate) {
    return channelWords(channels) + " at " + std::to_string(rate);
}

bool isReadByteByByte(const WaveFormat& format) {
    return format.coding == SampleCoding::Integer && format.bitsPerSample == 8 &&
           format.channels == 1;
}

namespace {

// Converted to 16-bit PCM at its own rate, a capture is converted and
// resampled here; an 8-bit copy at that rate would fail on a tape with a
// speed error.
std::string notReadHint(const std::string& path) {
    return ", which tapescan does not read: convert it to 16-bit PCM, which tapescan resamples "
           "itself: sox " +
           shellQuoted(path) + " -e signed-integer -b 16 " +
           shellQuoted(withTail(path, "-16bit.wav"));
}

}  // namespace

std::string explainWaveFormat(const WaveFormat& format, const std::string& path) {
    if (format.sampleRate < kLowestRate || format.sampleRate > kHighestRate) {
        return "its header says a rate of " + std::to_string(format.sampleRate) +
               " samples per second, which no recording has";
    }
    if (!isReadByteByByte(format)) {
        return "its header says " + describeWaveFormat(format) + notReadHint(path);
    }
    if (format.sampleRate < kScanningRate) {
        return "its header says 8-bit mono at " + std::to_string(format.sampleRate) +
               " samples per second: if it is a tape, convert it up to " +
               std::to_string(kScanningRate) + " first: sox " + shellQuoted(path) + " -r " +
               std::to_string(kScanningRate) + " -b 8 -e unsigned-integer " +
               shellQuoted(withTail(path, "-96k.wav"));
    }
    return "";
}

const char* otherFormatName(const uint8_t* bytes, int64_t length) {
    const auto holds = [&](int64_t offset, const char* magic) {
        const auto size = static_cast<int64_t>(std::strlen(magic));
        return length >= offset + size && std::memcmp(bytes + offset, magic, size) == 0;
    };
    return holds(0, "fLaC")                                             ? "FLAC"
           : holds(0, "FORM") && (holds(8, "AIFF") || holds(8, "AIFC")) ? "AIFF"
           : holds(0, "OggS")                                           ? "Ogg"
           : holds(0, ".snd")                                           ? "Sun audio"
           : holds(0, "ID3")                                            ? "MP3"
                                                                        : nullptr;
}

std::string explainOtherFormat(const uint8_t* bytes, int64_t length, const std::string& path,
                               const std::string& libraryRefusal) {
    const char* name = otherFormatName(bytes, length);
    if (name == nullptr) {
        return "";
    }
    const std::string article = std::strchr("AEIOU", name[0]) != nullptr ? "an " : "a ";
    if (!libraryRefusal.empty()) {
        return "it begins as " + article + name + " file, but it can't be read: " + libraryRefusal;
    }
    return "it is " + article + name + " file" + notReadHint(path);
}
