// Recordings read through libsndfile, from the bytes already viewed: the
// library opens them through its virtual I/O, so that the file is opened
// once, checked against the output once, and its name never guides the
// library's guess of its format.
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "sound_file.h"

namespace {

struct ViewedStream {
    const uint8_t* bytes;
    sf_count_t length;
    sf_count_t position;
};

sf_count_t streamLength(void* stream) {
    return static_cast<ViewedStream*>(stream)->length;
}

sf_count_t streamSeek(sf_count_t offset, int whence, void* stream) {
    auto& viewed = *static_cast<ViewedStream*>(stream);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? viewed.position
                                                 : viewed.length;
    if (offset < -base || offset > viewed.length - base) {
        return -1;
    }
    viewed.position = base + offset;
    return viewed.position;
}

sf_count_t streamRead(void* into, sf_count_t count, void* stream) {
    auto& viewed = *static_cast<ViewedStream*>(stream);
    const sf_count_t read = std::clamp<sf_count_t>(count, 0, viewed.length - viewed.position);
    std::memcpy(into, viewed.bytes + viewed.position, static_cast<size_t>(read));
    viewed.position += read;
    return read;
}

sf_count_t streamWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t streamTell(void* stream) {
    return static_cast<ViewedStream*>(stream)->position;
}

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using OpenSoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

// libsndfile's own name of a major format or a subtype.
std::string libraryName(SNDFILE* file, int format) {
    const int command =
        (format & SF_FORMAT_TYPEMASK) != 0 ? SFC_GET_FORMAT_MAJOR : SFC_GET_FORMAT_SUBTYPE;
    const int count =
        command == SFC_GET_FORMAT_MAJOR ? SFC_GET_FORMAT_MAJOR_COUNT : SFC_GET_FORMAT_SUBTYPE_COUNT;
    int entries = 0;
    sf_command(file, count, &entries, sizeof entries);
    for (int entry = 0; entry < entries; ++entry) {
        SF_FORMAT_INFO listed{};
        listed.format = entry;
        if (sf_command(file, command, &listed, sizeof listed) == 0 && listed.format == format &&
            listed.name != nullptr) {
            return listed.name;
        }
    }
    return "format " + std::to_string(format);
}

// The container in the words of tapescan's messages; AIFF-C is told by its
// form type, which libsndfile reports as AIFF.
std::string containerName(SNDFILE* file, int major, const uint8_t* bytes, int64_t length) {
    switch (major) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            return "WAV";
        case SF_FORMAT_AIFF:
            return length >= 12 && std::memcmp(bytes + 8, "AIFC", 4) == 0 ? "AIFF-C" : "AIFF";
        case SF_FORMAT_AU:
            return "Sun audio";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_OGG:
            return "Ogg";
        case SF_FORMAT_MPEG:
            return "MPEG";
        case SF_FORMAT_CAF:
            return "CAF";
        case SF_FORMAT_W64:
            return "Wave64";
        case SF_FORMAT_RF64:
            return "RF64";
        default:
            return libraryName(file, major);
    }
}

std::string codingName(SNDFILE* file, int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return "8-bit";
        case SF_FORMAT_PCM_16:
            return "16-bit";
        case SF_FORMAT_PCM_24:
            return "24-bit";
        case SF_FORMAT_PCM_32:
            return "32-bit";
        case SF_FORMAT_FLOAT:
            return "32-bit float";
        case SF_FORMAT_DOUBLE:
            return "64-bit float";
        case SF_FORMAT_ULAW:
            return "mu-law";
        case SF_FORMAT_ALAW:
            return "A-law";
        case SF_FORMAT_IMA_ADPCM:
            return "IMA ADPCM";
        case SF_FORMAT_MS_ADPCM:
            return "MS ADPCM";
        case SF_FORMAT_VORBIS:
            return "Vorbis";
        case SF_FORMAT_OPUS:
            return "Opus";
        case SF_FORMAT_MPEG_LAYER_I:
            return "Layer I";
        case SF_FORMAT_MPEG_LAYER_II:
            return "Layer II";
        case SF_FORMAT_MPEG_LAYER_III:
            return "Layer III";
        case SF_FORMAT_GSM610:
            return "GSM 6.10";
        default:
            return libraryName(file, subtype);
    }
}

// The codecs that keep what a listener hears, not the waveform: a square
// wave's edges come out moved and ringing.
bool isLossy(int subtype) {
    switch (subtype) {
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
        case SF_FORMAT_GSM610:
            return true;
        default:
            return false;
    }
}

bool isHeldAsFloat(int subtype) {
    switch (subtype) {
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

// What an MPEG audio frame's 4-byte header says: its version (3 MPEG-1, 2
// MPEG-2, 0 MPEG-2.5), its layer (1 to 3), its sample rate and its length in
// bytes; a length of 0 for bytes that are no valid header.
struct MpegFrame {
    int version = 0;
    int layer = 0;
    int32_t sampleRate = 0;
    int64_t length = 0;
};

MpegFrame mpegFrameAt(const uint8_t* at) {
    // Kilobits a second by bit rate index 1-14: MPEG-1 layers I, II, III,
    // then MPEG-2 and 2.5 layer I, and layers II and III.
    static constexpr int16_t kBitRates[5][14] = {
        {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    static constexpr int32_t kMpeg1Rates[3] = {44100, 48000, 32000};
    MpegFrame frame;
    const int version = at[1] >> 3 & 3;
    const int layer = 4 - (at[1] >> 1 & 3);
    const int bitRateIndex = at[2] >> 4;
    const int rateIndex = at[2] >> 2 & 3;
    if (at[0] != 0xFF || (at[1] & 0xE0) != 0xE0 || version == 1 || layer == 4 ||
        bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) {
        return frame;
    }
    const int table = version == 3 ? layer - 1 : layer == 1 ? 3 : 4;
    const int64_t bitRate = int64_t{kBitRates[table][bitRateIndex - 1]} * 1000;
    frame.version = version;
    frame.layer = layer;
    frame.sampleRate = kMpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int padding = at[2] >> 1 & 1;
    if (layer == 1) {
        frame.length = (12 * bitRate / frame.sampleRate + padding) * 4;
    } else {
        const int64_t perRate = layer == 3 && version != 3 ? 72 : 144;
        frame.length = perRate * bitRate / frame.sampleRate + padding;
    }
    return frame;
}

// Whether the bytes begin with MPEG audio frames, as an MP3 file without a
// tag does: three headers, each where the one before it ends, of one version,
// layer and rate. Raw samples at full level begin with the 11 bits of an MPEG
// sync too, and must stay raw: a chain of three headers is no signal's.
bool startsWithMpegFrames(const uint8_t* bytes, int64_t length) {
    constexpr int kFramesChecked = 3;
    int64_t at = 0;
    MpegFrame first;
    for (int frame = 0; frame < kFramesChecked; ++frame) {
        if (length - at < 4) {
            return false;
        }
        const MpegFrame header = mpegFrameAt(bytes + at);
        if (header.length == 0 ||
            (frame > 0 && (header.version != first.version || header.layer != first.layer ||
                           header.sampleRate != first.sampleRate))) {
            return false;
        }
        if (frame == 0) {
            first = header;
        }
        at += header.length;
    }
    return true;
}

// An MPEG frame's sync: 11 bits set.
bool startsLikeMpegFrame(const uint8_t* bytes, int64_t length) {
    return length >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

constexpr sf_count_t kFramesPerRead = 4096;

// Every frame as 16-bit little-endian samples, the top 16 bits of each; a
// fault inside the samples keeps those before it, as a WAV file cut short
// keeps its own.
SoundFileResult readFrames(SNDFILE* file, int32_t channels, sf_count_t knownFrames,
                           int64_t fileLength, SoundFile& sound, std::string& failure) {
    std::vector<uint8_t>& data = sound.data;
    const auto samplesPerRead = static_cast<size_t>(kFramesPerRead) * static_cast<size_t>(channels);
    std::vector<int> piece(samplesPerRead);
    // Room for the frames that the header announces, but no more than 4-bit
    // ADPCM of the file's length becomes: a header may promise any count (or
    // SF_COUNT_MAX for none), and beyond the room the vector grows as it is
    // read.
    const int64_t mostBytes = std::min(fileLength, std::numeric_limits<int64_t>::max() / 8) * 4;
    const int64_t knownBytes =
        knownFrames <= mostBytes / 2 / channels ? knownFrames * 2 * channels : mostBytes;
    if (static_cast<uint64_t>(knownBytes) < std::numeric_limits<size_t>::max() / 2) {
        data.reserve(static_cast<size_t>(knownBytes));
    }
    for (;;) {
        const sf_count_t frames = sf_readf_int(file, piece.data(), kFramesPerRead);
        if (frames <= 0) {
            break;
        }
        const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(channels);
        const size_t start = data.size();
        data.resize(start + 2 * samples);
        uint8_t* into = data.data() + start;
        for (size_t i = 0; i < samples; ++i, into += 2) {
            const auto value = static_cast<uint32_t>(piece[i]);
            into[0] = static_cast<uint8_t>(value >> 16);
            into[1] = static_cast<uint8_t>(value >> 24);
        }
    }
    if (sf_error(file) == SF_ERR_NO_ERROR) {
        return SoundFileResult::Read;
    }
    if (data.empty()) {
        failure = sf_strerror(file);
        return SoundFileResult::Failed;
    }
    sound.damage = sf_strerror(file);
    return SoundFileResult::Read;
}

}  // namespace

SoundFileResult readSoundFile(const uint8_t* bytes, int64_t length, SoundFile& file,
                              std::string& failure) {
    if (startsLikeMpegFrame(bytes, length) && !startsWithMpegFrames(bytes, length)) {
        return SoundFileResult::NotRead;
    }
    ViewedStream stream{bytes, length, 0};
    SF_VIRTUAL_IO io{streamLength, streamSeek, streamRead, streamWrite, streamTell};
    SF_INFO info{};
    const OpenSoundFile opened(sf_open_virtual(&io, SFM_READ, &info, &stream));
    if (!opened) {
        failure = sf_strerror(nullptr);
        return SoundFileResult::NotRead;
    }
    if (info.channels < 1 || info.samplerate < static_cast<int>(kLowestRate) ||
        info.samplerate > static_cast<int>(kHighestRate)) {
        failure = "its rate of " + std::to_string(info.samplerate) +
                  " samples per second is one that no recording has";
        return SoundFileResult::NotRead;
    }
    SNDFILE* sound = opened.get();
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // Samples that the library holds as floats are read scaled from their
    // peak to the integers' range: unscaled, float samples read as 0 and ±1,
    // and a lossy codec's overshoots wrap round to the other sign. The
    // library measures the peak by reading the file through first, which a
    // fault inside the samples spoils, so the others are not scaled.
    if (isHeldAsFloat(subtype)) {
        sf_command(sound, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    }
    file.coding = containerName(sound, info.format & SF_FORMAT_TYPEMASK, bytes, length) + " " +
                  codingName(sound, subtype);
    file.lossy = isLossy(subtype);
    file.format = WaveFormat{};
    file.format.channels = info.channels;
    file.format.bitsPerSample = 16;
    file.format.sampleRate = static_cast<uint32_t>(info.samplerate);
    file.format.coding = SampleCoding::Integer;
    file.format.formatTag = 1;
    file.format.dataStart = 0;
    try {
        return readFrames(sound, info.channels, info.frames, length, file, failure);
    } catch (const std::bad_alloc&) {
        file.data = {};
        return SoundFileResult::OutOfMemory;
    } catch (const std::length_error&) {
        file.data = {};
        return SoundFileResult::OutOfMemory;
    }
}
