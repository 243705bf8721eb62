// What a recording's RIFF/WAVE header says of its samples and where they
// lie. A header that names 8-bit unsigned mono samples, or none at all,
// leaves the recording to be read byte by byte; other formats are converted
// (wave_convert.h), and the header explains a scan that found no block.
#pragma once

#include <cstdint>
#include <string>

// The rate that a capture below it is converted up to before it is scanned:
// there a leader's half-cycles are long enough that a deck's speed error
// still passes the leader test.
constexpr uint32_t kScanningRate = 96000;
// The rates that a capture is converted at; no recording has another.
constexpr uint32_t kLowestRate = 4000;
constexpr uint32_t kHighestRate = 768000;

// How the format chunk says the samples are coded.
enum class SampleCoding { Integer, Float, Other };

struct WaveFormat {
    int32_t channels = 0;
    // The container's width; the extensible format may use fewer of its bits.
    int32_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
    SampleCoding coding = SampleCoding::Other;
    // The format tag, the extensible format's SubFormat's where it has one:
    // what names a coding that is Other.
    uint32_t formatTag = 0;
    // The file offset of the data chunk's first byte, -1 when the walk found
    // none, and its size as the chunk says it.
    int64_t dataStart = -1;
    uint32_t dataSize = 0;
};

// Walks the chunks from the start of the `length` bytes of a recording to
// the "fmt " chunk, and on to the "data" chunk. False when they hold no
// RIFF/WAVE header or no complete format chunk; a missing data chunk leaves
// dataStart at -1, and a data chunk found lies within the bytes.
bool parseWaveFormat(const uint8_t* bytes, int64_t length, WaveFormat& format);

// The bytes of the data chunk in a file of `fileLength` bytes. A size of 0
// or 0xFFFFFFFF, or one past the end of the file, is that of a capture
// streamed before its length was known: the data runs to the end.
int64_t dataLength(const WaveFormat& format, int64_t fileLength);

// The samples' format in words, "16-bit stereo at 44100", "32-bit float
// mono at 48000" or "A-law mono at 8000".
std::string describeWaveFormat(const WaveFormat& format);
// Its channels and rate alone, "stereo at 44100".
std::string describeChannelsAndRate(int32_t channels, uint32_t rate);

// True for the header of samples that are read byte by byte as they are:
// 8-bit PCM mono.
bool isReadByteByByte(const WaveFormat& format);

// Why a recording that was read byte by byte yields no block, in words to
// add to the report in parentheses; empty when the header gives no reason.
// `path` is the recording as it was named, for the command that converts it.
std::string explainWaveFormat(const WaveFormat& format, const std::string& path);

// The audio container that a file without a RIFF/WAVE header begins as
// (FLAC, AIFF, Ogg, Sun audio, or MP3 with an ID3 tag), which would otherwise
// be scanned as raw samples; null for any other file.
const char* otherFormatName(const uint8_t* bytes, int64_t length);

// Why such a file yields no block, in words to add to the report in
// parentheses, empty for any other file: `libraryRefusal` is why the sound
// file library's reading of it failed, empty in a build without the
// library, where the words name the sox command that converts it.
std::string explainOtherFormat(const uint8_t* bytes, int64_t length, const std::string& path,
                               const std::string& libraryRefusal);
