// tapescan: finds the cassette blocks in a recording of 8-bit unsigned mono
// samples, decodes and checks them, reports them with time stamps and writes
// the decoded bytes to a file; with -x, also each block to its own file in a
// folder, BASIC programs listed, past the faults of a damaged tape.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "archive.h"
#include "block_decoder.h"
#include "block_quality.h"
#include "common/failure_reasons.h"
#include "common/file_loader.h"
#include "common/folder.h"
#include "common/output_file.h"
#include "common/signals.h"
#include "common/test_seam.h"
#include "fast_decoder.h"
#include "front_end.h"
#include "robust_decoder.h"
#include "sound_file.h"
#include "wave_convert.h"
#include "wave_header.h"

namespace {

// Every run ends here. A report lost to a closed pipe or a full disk must
// not pass unsaid.
[[noreturn]] void endRun(int code) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "can't write the report to standard output\n");
        code = 1;
    }
    std::exit(code);
}

// A line on standard error, after the report so far on standard output, so
// that both into one pipe keep the order in which the lines were made.
void printErrorLine(const char* format, va_list arguments) {
    std::fflush(stdout);
    std::vfprintf(stderr, format, arguments);
}

__attribute__((format(printf, 1, 2))) void printError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printErrorLine(format, arguments);
    va_end(arguments);
}

// A failure that ends the run: its line on standard error.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printErrorLine(format, arguments);
    va_end(arguments);
    endRun(1);
}

// The message for a recording that did not load, with the path for its %s.
const char* loadFailureFormat(LoadResult result) {
    switch (result) {
        case LoadResult::CantOpen:
            return "can't open file for reading: %s\n";
        case LoadResult::SameAsOutput:
            return "can't write over the recording: %s\n";
        case LoadResult::CantMeasure:
            return "can't measure length of file: %s\n";
        case LoadResult::NothingToLoad:
            return "no samples in file: %s\n";
        case LoadResult::TooLarge:
        case LoadResult::OutOfMemory:
            return "file too large: %s\n";
        case LoadResult::IsDirectory:
        case LoadResult::ShortRead:
        case LoadResult::Loaded:
            break;
    }
    return "can't read file: %s\n";
}

// A file failure's line, with the path for its %s, then the reason line,
// when there is one.
[[noreturn]] void failWithReason(const char* format, const char* path, const std::string& reason) {
    printError(format, path);
    if (!reason.empty()) {
        printError("%s\n", reason.c_str());
    }
    endRun(1);
}

// A recording that did not load, or that shrank while it was read.
[[noreturn]] void failLoading(LoadResult result, const char* path, const ViewedBytes& view) {
    std::string reason = failureReason(view.failure);
    if (result == LoadResult::NothingToLoad) {
        reason = view.length == 0 ? "(it is empty)"
                                  : "(it holds only the 128 bytes skipped before the samples)";
    } else if (result == LoadResult::ShortRead && view.failure.error == 0) {
        reason = "(it gave fewer bytes than its length)";
    }
    failWithReason(loadFailureFormat(result), path, reason);
}

// Bytes at the start of every recording read byte by byte that are never
// read as samples, whatever they hold: room for a WAV header. After them the
// most samples it may hold.
constexpr int64_t kSkippedBytes = 128;
constexpr int64_t kMostSamples = INT32_MAX;
// A recording that is converted is limited by its converted samples, not by
// its size: a 96 kHz 24-bit stereo hour is 2.1 GB. A 64-bit build views it
// whole; a 32-bit one has no address space for that, and converts 2147483647
// bytes at most.
constexpr bool kViewsWholeCaptures = sizeof(void*) >= 8;
constexpr int64_t kMostConvertedBytes32 = INT32_MAX;
// Enough of a file to hold the header of any capture that is converted.
constexpr int32_t kHeaderBytes = 65536;

constexpr const char* kRevision = "$Rev: 20 $";

// The usage text's lines, up to its trailing blank line.
void printUsage(std::FILE* stream, const char* program) {
    std::fprintf(stream,
                 "%s <infile> <outfile>\nInput file: a WAV recording (8, 16, 24 or 32 bits, float, "
                 "mono or stereo, any rate), or raw 8-bit unsigned data\n\n",
                 program);
}

// tapescan's options, which it takes only alone, beside the usage text.
void printHelp(const char* program) {
    printUsage(stdout, program);
    std::printf(
        "More options, each as the only argument:\n"
        "\t-h, --help: this text\n\t\tfor instance: tapescan --help\n"
        "\t--version: the version and the revision, on one line\n"
        "\t\tfor instance: tapescan --version\n"
        "As the first argument:\n"
        "\t-x <folder> <infile> [<outfile>]: reads past faults, and writes each block to its own "
        "file in the new folder, BASIC programs listed, with index.tsv\n"
        "\t\tfor instance: tapescan -x tape1 tape1.wav\n");
}

struct Operands {
    const char* recordingPath;
    // Null when -x names none.
    const char* outputPath;
    // The folder of -x, or null.
    const char* archivePath = nullptr;
};

bool isArchiving(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], "-x") == 0;
}

// The two operands, or after -x the folder, the recording and perhaps the
// output; any further ones are ignored, and a word that begins with a dash
// is a file name like any other: -x is an option only as the first argument.
Operands parseOperands(int argc, char** argv) {
    if (isArchiving(argc, argv)) {
        if (argc < 4) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s -x <folder> <infile> [<outfile>]\n", argv[0]);
            fail("Run tapescan --help for every option.\n");
        }
        return {argv[3], argc >= 5 ? argv[4] : nullptr, argv[2]};
    }
    if (argc < 3) {
        std::fflush(stdout);
        printUsage(stderr, argc > 0 ? argv[0] : "tapescan");
        fail("Run tapescan --help for every option.\n");
    }
    return {argv[1], argv[2]};
}

// The recording and the samples that the scan reads in it: its bytes after
// the first 128, or its samples converted to 8-bit mono, from its WAV data
// chunk or as the library decoded them.
struct Recording {
    ViewedBytes view;
    bool hasFormat = false;
    WaveFormat format;
    bool converting = false;
    // The samples converted, in words.
    std::string convertedFormat;
    // Why the sound file library refused the recording, when it did.
    std::string libraryRefusal;
    ConvertedSamples converted;
    // What was converted: the data chunk in the view, or the samples that
    // the library decoded, held in `decodedSound`; the archive reads the
    // peak level there.
    std::vector<uint8_t> decodedSound;
    const uint8_t* sourceSamples = nullptr;
    int64_t sourceBytes = 0;
    WaveFormat sourceFormat;
    const int8_t* samples = nullptr;
    int32_t sampleCount = 0;
};

// A capture over 2147483647 bytes on a 32-bit build: the limit in bytes and
// in minutes of the capture's own format.
[[noreturn]] void failTooLargeFor32Bits(const char* path, const WaveFormat& format) {
    const int64_t bytesPerSecond =
        int64_t{format.bitsPerSample / 8} * format.channels * format.sampleRate;
    const double minutes = static_cast<double>(kMostConvertedBytes32 - format.dataStart) /
                           static_cast<double>(bytesPerSecond) / 60;
    fail(
        "too large for a 32-bit build, which converts 2147483647 bytes at most, %.1f minutes "
        "of %s: %s\n",
        minutes, describeWaveFormat(format).c_str(), path);
}

// Converts `bytes` bytes of samples in `format` (isConvertible): a WAV
// file's data chunk, or the samples that the library decoded. The reason
// line for none is the caller's.
void convertSamples(const char* path, const uint8_t* data, int64_t bytes, const WaveFormat& format,
                    const char* noFramesReason, Recording& recording, std::FILE* report) {
    recording.converting = true;
    recording.sourceSamples = data;
    recording.sourceBytes = bytes;
    recording.sourceFormat = format;
    ConvertedSamples& converted = recording.converted;
    switch (convertWave(data, bytes, format, converted)) {
        case ConvertResult::Converted:
            std::fprintf(report, "Converted: %s, channel %d, to 8-bit mono at %u\n",
                         recording.convertedFormat.c_str(), converted.channel, converted.rate);
            recording.samples = reinterpret_cast<const int8_t*>(converted.samples.get());
            recording.sampleCount = converted.length;
            return;
        case ConvertResult::NoFrames:
            failWithReason(loadFailureFormat(LoadResult::NothingToLoad), path, noFramesReason);
        case ConvertResult::TooLong:
            fail("too long to convert, over 2147483647 samples at %u: %s\n", kScanningRate, path);
        case ConvertResult::OutOfMemory:
            break;
    }
    fail(loadFailureFormat(LoadResult::OutOfMemory), path);
}

// Converts the data chunk of a recording whose header names another format
// than 8-bit unsigned mono, viewed from its start.
void convertWaveRecording(const char* path, Recording& recording, std::FILE* report) {
    const ViewedBytes& view = recording.view;
    const WaveFormat& format = recording.format;
    if (!kViewsWholeCaptures && view.length > kMostConvertedBytes32) {
        failTooLargeFor32Bits(path, format);
    }
    recording.convertedFormat = describeWaveFormat(format);
    convertSamples(path, view.bytes + format.dataStart, dataLength(format, view.length), format,
                   "(its data chunk holds no whole sample)", recording, report);
}

// Whether the library is asked for the samples: a file with no WAV header,
// or a WAV file in a coding that the WAV reader leaves, at a rate that is
// converted. Any other WAV file is read as it always has been.
bool isLeftToLibrary(const Recording& recording) {
    const WaveFormat& format = recording.format;
    return !recording.hasFormat || (!isReadByteByByte(format) && format.sampleRate >= kLowestRate &&
                                    format.sampleRate <= kHighestRate);
}

// Decodes the recording through the library and converts its samples; false
// when the library does not read it. A lossy codec gets its warning, and so
// does a file whose samples the library could decode only in part.
bool convertSoundFile(const char* path, Recording& recording, std::FILE* report) {
    SoundFile sound;
    std::string failure;
    switch (readSoundFile(recording.view.bytes, recording.view.length, sound, failure)) {
        case SoundFileResult::Read:
            break;
        case SoundFileResult::NotRead:
            recording.libraryRefusal = failure;
            return false;
        case SoundFileResult::Failed:
            failWithReason(loadFailureFormat(LoadResult::ShortRead), path,
                           "(the sound file library says: " + failure + ")");
        case SoundFileResult::OutOfMemory:
            fail(loadFailureFormat(LoadResult::OutOfMemory), path);
    }
    recording.convertedFormat =
        sound.coding + " " +
        describeChannelsAndRate(sound.format.channels, sound.format.sampleRate);
    recording.decodedSound = std::move(sound.data);
    convertSamples(path, recording.decodedSound.data(),
                   static_cast<int64_t>(recording.decodedSound.size()), sound.format,
                   "(the sound file library decoded no sample of it)", recording, report);
    if (!sound.damage.empty()) {
        printError(
            "Warning: the sound file library stopped decoding after %.2f seconds (%s), so the "
            "rest of the recording is not read: %s\n",
            static_cast<double>(recording.decodedSound.size()) / 2 / sound.format.channels /
                sound.format.sampleRate,
            sound.damage.c_str(), path);
    }
    if (sound.lossy) {
        printError(
            "Warning: %s is lossy compression, which corrupts cassette signals; "
            "record tapes as WAV or FLAC instead: %s\n",
            sound.coding.c_str(), path);
    }
    return true;
}

// A recording too long to be read byte by byte is viewed whole when its
// header names a capture that is converted, and where the build can.
LoadResult viewLongCapture(const char* path, const char* outputPath, ViewedBytes& view) {
    LoadedBytes start;
    WaveFormat format;
    if (loadFileStart(path, kHeaderBytes, start) != LoadResult::Loaded ||
        !parseWaveFormat(start.bytes.get(), start.length, format) || !isConvertible(format)) {
        return LoadResult::TooLarge;
    }
    if (!kViewsWholeCaptures) {
        failTooLargeFor32Bits(path, format);
    }
    return viewFile(path, INT64_MAX, outputPath, view);
}

// Views the recording, refusing it when the output names it: reading it and
// then writing the output over it would replace what is often the only copy
// of a tape. A regular file's header is read only to tell how: a WAV
// recording in another format than 8-bit unsigned mono is converted from its
// data chunk on; then a recording that the library reads, where the build
// has it, is converted from the samples it decodes; anything else is read
// byte by byte after its first 128 bytes.
void loadRecording(const Operands& operands, Recording& recording, std::FILE* report) {
    const char* path = operands.recordingPath;
    ViewedBytes& view = recording.view;
    LoadResult loaded = viewFile(path, kSkippedBytes + kMostSamples, operands.outputPath, view);
    if (loaded == LoadResult::TooLarge) {
        loaded = viewLongCapture(path, operands.outputPath, view);
    }
    if (loaded != LoadResult::Loaded) {
        if (loaded == LoadResult::SameAsOutput) {
            fail(loadFailureFormat(loaded), operands.outputPath);
        }
        failLoading(loaded, path, view);
    }
    const bool isRegularFile = view.identity.known && !view.identity.isDevice;
    recording.hasFormat =
        isRegularFile && parseWaveFormat(view.bytes, view.length, recording.format);
    if (recording.hasFormat && isConvertible(recording.format)) {
        convertWaveRecording(path, recording, report);
        return;
    }
    if (isRegularFile && isLeftToLibrary(recording) && convertSoundFile(path, recording, report)) {
        return;
    }
    if (view.length <= kSkippedBytes) {
        failLoading(LoadResult::NothingToLoad, path, view);
    }
    // Viewed whole as a capture, it may have changed since its header was read.
    if (view.length - kSkippedBytes > kMostSamples) {
        failLoading(LoadResult::TooLarge, path, view);
    }
    recording.samples = reinterpret_cast<const int8_t*>(view.bytes + kSkippedBytes);
    recording.sampleCount = static_cast<int32_t>(view.length - kSkippedBytes);
}

// Bytes viewed from a recording that shrank meanwhile may be zeros.
void failUnlessWhole(const Recording& recording, const char* path) {
    if (!viewIsWhole(recording.view)) {
        failLoading(LoadResult::ShortRead, path, recording.view);
    }
}

// An event's line behind its time stamp, and for a decoding error the
// failure's line on standard error, as every other failure has one there;
// the time stamp, for the lines after it. A block's end is followed by a
// blank line, or by the archive's lines (`archiving`), which end with one.
template <typename Decoder>
TimeText reportEvent(const Decoder& decoder, const BlockEvent& event, const char* recordingPath,
                     std::FILE* report, bool archiving = false) {
    const TimeText time = decoder.timeTextAt(event.position);
    std::fprintf(report, "%s\t: ", time.text);
    switch (event.kind) {
        case BlockEventKind::Lock:
            std::fprintf(report, "sync found, period is %d, samplefreq is ~%.2f\n", event.period,
                         static_cast<double>(decoder.rateEstimate()));
            break;
        case BlockEventKind::DataStart:
            std::fprintf(report, "data starts\n");
            break;
        case BlockEventKind::BlockEnd:
            std::fprintf(report, "data ends: %d bytes, checksum %s\n%s", event.bytes,
                         event.checksumMatches ? "OK" : "FAIL", archiving ? "" : "\n");
            break;
        case BlockEventKind::DecodingError:
            std::fprintf(report, "decoding error\n");
            printError("decoding error at %s: %s\n", time.text, recordingPath);
            break;
        case BlockEventKind::None:
            break;
    }
    return time;
}

// A decoder whose events are printed as they come. A decoding error stops
// the scan.
template <typename Decoder>
class ReportingDecoder {
  public:
    ReportingDecoder(Decoder& decoder, const char* recordingPath, std::FILE* report)
        : decoder_(decoder), recordingPath_(recordingPath), report_(report) {}

    bool onHalfCycle(int32_t period, int32_t position) {
        const BlockEvent event = decoder_.onHalfCycle(period, position);
        if (event.kind == BlockEventKind::None) [[likely]] {
            return true;
        }
        return report(event);
    }
    bool onBlockEnd(int32_t position) { return report(decoder_.onBlockEnd(position)); }
    int32_t endTimeout() const { return decoder_.endTimeout(); }

    // The last block that ended, when no byte of another came after it: true
    // with its bytes at the end of the decoder's.
    bool lastBlockIsLast(int32_t& bytes) const {
        bytes = lastBlockBytes_;
        return lastBlockEnd_ >= 0 && lastBlockEnd_ == decoder_.decodedBytes().length;
    }

  private:
    // False for a decoding error.
    bool report(const BlockEvent& event) {
        if (event.kind == BlockEventKind::None) {
            return true;
        }
        if (event.kind == BlockEventKind::BlockEnd) {
            lastBlockBytes_ = event.bytes;
            lastBlockEnd_ = decoder_.decodedBytes().length;
        }
        reportEvent(decoder_, event, recordingPath_, report_);
        return event.kind != BlockEventKind::DecodingError;
    }

    Decoder& decoder_;
    const char* recordingPath_;
    std::FILE* report_;
    int32_t lastBlockBytes_ = 0;
    int32_t lastBlockEnd_ = -1;
};

// What the verdict counts: every block's bytes in order, the blocks ended
// and failed (a fast part's segments among them), a block cut off by the end
// of the recording, and a fast part that did not reach its end record.
struct ScanTally {
    const ByteBuffer* bytes = nullptr;
    int32_t ended = 0;
    int32_t failed = 0;
    int32_t failedAtRomSpeed = 0;
    bool cut = false;
    bool fastPartUnfinished = false;
    std::vector<std::string> diskFailures;
};

// The fast parts of a recording and the bytes in order around them; a
// recording without one keeps its decoder's bytes as they are.
struct FastParts {
    bool found = false;
    ByteBuffer bytes;
    // The decoder's bytes already copied into `bytes`.
    int32_t decoderBytesTaken = 0;
    // Fast segments and disk chunks read to their end, and those that failed.
    int32_t segments = 0;
    int32_t failedSegments = 0;
    bool unfinished = false;
    // A disk chunk that the recording's end cut, and the disk's failures,
    // each a line for standard error before the recording's path.
    bool diskCut = false;
    std::vector<std::string> diskFailures;
};

// The nominal rate of the samples, for the fast lead-in's search; the fast
// part itself is timed by its lead-in. A recording without a header is
// taken for 44100.
uint32_t nominalRate(const Recording& recording) {
    if (recording.converting) {
        return recording.converted.rate;
    }
    return recording.hasFormat ? recording.format.sampleRate : 44100;
}

// A fast part's records as one ROM block's lines, behind the ROM blocks'
// time stamps.
template <typename Decoder>
void reportRecordsAsBlock(int32_t start, int32_t end, int32_t bytes, bool matches,
                          const Decoder& decoder, std::FILE* report) {
    std::fprintf(report, "%s\t: data starts\n", decoder.timeTextAt(start).text);
    std::fprintf(report, "%s\t: data ends: %d bytes, checksum %s\n", decoder.timeTextAt(end).text,
                 bytes, matches ? "OK" : "FAIL");
}

// Each segment as a ROM block is reported, then where it loads.
template <typename Decoder>
void reportFastSegment(const DecodedSegment& segment, const Decoder& decoder, FastParts& parts,
                       std::FILE* report) {
    const bool matches = segment.headerMatches && segment.dataMatches;
    reportRecordsAsBlock(segment.start, segment.end, segment.bytes, matches, decoder, report);
    if (segment.headerMatches) {
        std::fprintf(report, "Note: segment %d of %d loads at $%04X.\n", segment.index,
                     segment.count, segment.address);
    }
    ++parts.segments;
    if (!matches) {
        ++parts.failedSegments;
    }
}

template <typename Decoder>
void reportFastPart(const DecodedFastPart& part, const Decoder& decoder, FastParts& parts,
                    std::FILE* report) {
    for (const DecodedSegment& segment : part.segments) {
        reportFastSegment(segment, decoder, parts, report);
        std::fprintf(report, "\n");
    }
    // The last part decides: a dropout in a lead-in ends a part before its
    // first record, and the lead-in found again after it is read whole.
    parts.unfinished = !part.complete;
}

// Tracks as ranges, "9-17, 27-34".
std::string trackRanges(const std::array<bool, kDiskTracks>& read, bool wanted) {
    std::string text;
    for (int32_t track = 0; track < kDiskTracks; ++track) {
        if (read[static_cast<size_t>(track)] != wanted) {
            continue;
        }
        int32_t last = track;
        while (last + 1 < kDiskTracks && read[static_cast<size_t>(last + 1)] == wanted) {
            ++last;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(track);
        if (last > track) {
            text += "-" + std::to_string(last);
        }
        track = last;
    }
    return text;
}

// A disk chunk as a block: its data starts and data ends lines, from its
// header's sync to its data record's end, then the tracks it holds. One
// that the recording's end cut counts as cut, not as a failed block.
template <typename Decoder>
void reportDiskChunk(const DecodedDiskChunk& chunk, const Decoder& decoder, FastParts& parts,
                     std::FILE* report) {
    const bool matches = chunk.headerMatches && chunk.dataMatches;
    reportRecordsAsBlock(chunk.start, chunk.end, static_cast<int32_t>(chunk.payload.size()),
                         matches, decoder, report);
    if (chunk.headerMatches) {
        const DiskChunkHeader& header = chunk.header;
        std::fprintf(report, "Note: disk chunk %d of %d holds tracks %d-%d.\n", header.number,
                     header.chunkCount, header.firstTrack,
                     header.firstTrack + header.trackCount - 1);
    }
    if (chunk.cut) {
        parts.diskCut = true;
        return;
    }
    ++parts.segments;
    if (!matches) {
        ++parts.failedSegments;
    }
}

// After a disk's last chunk: the image into the bytes in order, once a
// chunk was found, the line that says whether it is whole, and the disk's
// failures for the verdict: chunks missing between those read, the chunks
// after the last one read, the tracks missing.
DiskImage finishDisk(const DecodedDisk& disk, FastParts& parts, std::FILE* report) {
    DiskImage image = assembleDiskImage(disk);
    if (!disk.chunks.empty()) {
        appendBytesToBuffer(parts.bytes, image.bytes.data(),
                            static_cast<int32_t>(image.bytes.size()));
    }
    if (image.whole()) {
        std::fprintf(report, "Note: the disk is whole: %d tracks.\n", kDiskTracks);
        return image;
    }
    const std::string missing = trackRanges(image.tracks, false);
    std::fprintf(report, "Note: the disk misses tracks %s.\n", missing.c_str());
    std::vector<bool> seen(static_cast<size_t>(disk.chunkCount) + 1, false);
    int32_t lastSeen = 0;
    for (const DecodedDiskChunk& chunk : disk.chunks) {
        const int32_t number = chunk.header.number;
        if (number >= 1 && number <= disk.chunkCount) {
            seen[static_cast<size_t>(number)] = true;
            lastSeen = std::max(lastSeen, number);
        }
    }
    const std::string of = " of " + std::to_string(disk.chunkCount);
    for (int32_t number = 1; number < lastSeen; ++number) {
        if (!seen[static_cast<size_t>(number)]) {
            parts.diskFailures.push_back("disk chunk " + std::to_string(number) + of +
                                         " is missing");
        }
    }
    if (lastSeen < disk.chunkCount) {
        parts.diskFailures.push_back("the disk recording ends before chunk " +
                                     std::to_string(lastSeen + 1) + of);
    }
    parts.diskFailures.push_back("the disk image misses tracks " + missing);
    return image;
}

void printDiskFailures(const std::vector<std::string>& failures, const char* path) {
    for (const std::string& failure : failures) {
        printError("%s: %s\n", failure.c_str(), path);
    }
}

// The decoder's bytes since the last fast part, into the bytes in order.
template <typename Decoder>
void takeDecoderBytes(const Decoder& decoder, FastParts& parts) {
    const ByteBuffer& decoded = decoder.decodedBytes();
    appendBytesToBuffer(parts.bytes, decoded.data + parts.decoderBytesTaken,
                        decoded.length - parts.decoderBytesTaken);
    parts.decoderBytesTaken = decoded.length;
}

// The block that ended last before a fast lead-in is the loader's.
template <typename Decoder>
bool loaderBlockEnded(const ReportingDecoder<Decoder>& reporting, const Decoder& decoder) {
    int32_t bytes = 0;
    if (decoder.insideBlock() || !reporting.lastBlockIsLast(bytes)) {
        return false;
    }
    const ByteBuffer& decoded = decoder.decodedBytes();
    return isFastLoaderBlock(decoded.data + decoded.length - bytes, bytes);
}

// The line that sends a reader of a damaged 8-bit recording to -x.
void printArchiveNote(std::FILE* report) {
    std::fprintf(report, "Note: tapescan -x DIR FILE reads damaged tapes past their faults.\n");
}

// The DC line, after which the scan reads the samples about that level.
float reportDc(const Recording& recording, const char* path, std::FILE* report) {
    const float dc = dcEstimate(recording.samples, recording.sampleCount);
    // A recording that shrank before its DC was known reads as one cut short.
    failUnlessWhole(recording, path);
    std::fprintf(report, "DC=%.2f\n\n", static_cast<double>(dc));
    return dc;
}

// A decoding error ends the run there, as it always has: before the total
// and any output file, with nothing more said but, for an 8-bit recording,
// the way to read past it.
[[noreturn]] void failAfterDecodingError(const Recording& recording, std::FILE* report) {
    if (!recording.converting) {
        printArchiveNote(report);
    }
    std::exit(1);
}

// The DC line, then the scan with its reports: at ROM speed up to each fast
// lead-in that follows the loader's block, the fast part decoded from there,
// then at ROM speed again after it.
template <EdgeRule rule, typename Decoder>
ScanTally scanRecording(const Recording& recording, const char* path, Decoder& decoder,
                        FastParts& parts, std::FILE* report) {
    const int8_t* samples = recording.samples;
    const int32_t count = recording.sampleCount;
    const float dc = reportDc(recording, path, report);
    waitAtTestSeam();
    ReportingDecoder<Decoder> reporting(decoder, path, report);
    for (int32_t begin = 0; begin < count;) {
        const FastLeadIn leadIn = findFastLeadIn(samples, begin, count, dc, nominalRate(recording));
        const int32_t until = leadIn.start < 0 ? count : leadIn.start;
        if (!scanSampleRange<rule>(samples, begin, until, dc, reporting)) {
            failAfterDecodingError(recording, report);
        }
        if (until == count) {
            break;
        }
        // A block still open at the lead-in ends there.
        if (decoder.endTimeout() > 0 && !reporting.onBlockEnd(until)) {
            failAfterDecodingError(recording, report);
        }
        // A lead-in after any other block is read at ROM speed, as always.
        if (!loaderBlockEnded(reporting, decoder)) {
            if (!scanSampleRange<rule>(samples, until, count, dc, reporting)) {
                failAfterDecodingError(recording, report);
            }
            break;
        }
        parts.found = true;
        takeDecoderBytes(decoder, parts);
        const DecodedFastPart part = decodeFastPart(samples, leadIn, count, dc, parts.bytes);
        reportFastPart(part, decoder, parts, report);
        if (part.disk) {
            for (const DecodedDiskChunk& chunk : part.disk->chunks) {
                reportDiskChunk(chunk, decoder, parts, report);
                std::fprintf(report, "\n");
            }
            finishDisk(*part.disk, parts, report);
            std::fprintf(report, "\n");
        }
        begin = part.end;
    }
    failUnlessWhole(recording, path);
    ScanTally tally;
    tally.bytes = &decoder.decodedBytes();
    tally.ended = decoder.endedBlocks();
    tally.failed = decoder.failedBlocks();
    tally.failedAtRomSpeed = decoder.failedBlocks();
    tally.cut = decoder.insideBlock();
    if (parts.found) {
        takeDecoderBytes(decoder, parts);
        tally.bytes = &parts.bytes;
        tally.ended += parts.segments;
        tally.failed += parts.failedSegments;
        tally.fastPartUnfinished = parts.unfinished;
        tally.cut = tally.cut || parts.diskCut;
        tally.diskFailures = parts.diskFailures;
    }
    return tally;
}

// A scan that found nothing is most often a recording in a format that
// tapescan can't read; its header, if it has one, may say so. A converted
// recording was read as what it is, so the signal itself is at fault; an
// 8-bit one that names no other format may be a damaged tape, which -x
// reads unless it is in an archive already.
[[noreturn]] void failWithNoBlock(const char* path, const Recording& recording, bool archiving,
                                  std::FILE* report) {
    std::string explanation;
    if (recording.converting) {
        explanation = "converted from " + recording.convertedFormat +
                      ", no block found: check the level and the cable";
    } else if (recording.hasFormat) {
        explanation = explainWaveFormat(recording.format, path);
    } else {
        explanation = explainOtherFormat(recording.view.bytes, recording.view.length, path,
                                         recording.libraryRefusal);
    }
    if (explanation.empty()) {
        printError("no cassette block found in: %s\n", path);
        if (!recording.converting && !archiving) {
            printArchiveNote(report);
        }
        endRun(1);
    }
    fail("no cassette block found in: %s (%s)\n", path, explanation.c_str());
}

// The reason line after a failure to write the output.
void printWriteReason(const FileFailure& failure) {
    const std::string reason = failureReason(failure);
    if (!reason.empty()) {
        printError("%s\n", reason.c_str());
    }
}

// Exactly `size` bytes, whole or not at all (see output_file.h); false after
// a message.
bool writeWholeFile(const char* path, const FileIdentity& recording, const uint8_t* bytes,
                    size_t size) {
    OutputFile file;
    switch (openOutputFile(path, recording, file)) {
        case OutputResult::Opened:
            break;
        case OutputResult::IsInput:
            printError("can't write over the recording: %s\n", path);
            return false;
        case OutputResult::CantOpen:
            printError("can't open file for writing: %s\n", path);
            printWriteReason(file.failure);
            return false;
    }
    if (!writeOutputFile(file, bytes, size) || !commitOutputFile(file)) {
        printError("can't write file: %s\n", path);
        printWriteReason(file.failure);
        return false;
    }
    return true;
}

bool writeDecodedBytes(const char* path, const FileIdentity& recording, const ByteBuffer& bytes) {
    return writeWholeFile(path, recording, bytes.data, static_cast<size_t>(bytes.length));
}

// The verdict's lines on standard error: checksums that failed, and a block
// that the recording's end cut short.
void reportVerdict(int32_t failedBlocks, int32_t endedBlocks, bool cut, const char* path) {
    if (failedBlocks > 0) {
        printError("%d of %d blocks failed the checksum: %s\n", failedBlocks, endedBlocks, path);
    }
    if (cut) {
        printError("recording ends inside a block, its bytes are unchecked: %s\n", path);
    }
}

// The total, the output and the verdict. Only a scan that closed at least
// one block, every block with a good checksum, none cut off by the end of
// the recording and every fast part read to its end record, succeeds. With
// no block at all an existing output file is left alone.
int finishScan(const Operands& operands, const Recording& recording, const ScanTally& tally,
               std::FILE* report) {
    const char* path = operands.recordingPath;
    std::fprintf(report, "Total: %d bytes\n", tally.bytes->length);
    if (tally.ended == 0 && !tally.cut) {
        failWithNoBlock(path, recording, false, report);
    }
    const bool written =
        writeDecodedBytes(operands.outputPath, recording.view.identity, *tally.bytes);
    reportVerdict(tally.failed, tally.ended, tally.cut, path);
    // -x reads ROM-speed blocks only.
    if (tally.failedAtRomSpeed > 0 && !recording.converting) {
        printArchiveNote(report);
    }
    if (tally.fastPartUnfinished) {
        printError("the fast part stops before its end record is read whole and checks: %s\n",
                   path);
    }
    printDiskFailures(tally.diskFailures, path);
    return written && tally.failed == 0 && !tally.cut && !tally.fastPartUnfinished &&
                   tally.diskFailures.empty()
               ? 0
               : 1;
}

// Whether two paths name one place: the same words less trailing slashes,
// or the same file or folder where both exist.
bool namesTheSamePlace(const char* first, const char* second) {
    const auto trimmed = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return path;
    };
    return trimmed(first) == trimmed(second) ||
           isSameFile(identityOfPath(first), identityOfPath(second));
}

// The archive's folder: made new, or taken when it exists empty. Anything
// else is refused with its reason: the recording itself, a file, a folder
// that holds files, a path that cannot be made.
void prepareArchiveFolder(const char* path, const FileIdentity& recording) {
    const NativePath folder = nativePath(path);
    FileFailure failure;
    std::string reason;
    if (isSameFile(identityOfPath(path), recording)) {
        reason = "(it is the recording)";
    } else if (makeFolder(folder, failure)) {
        return;
    } else if (failure.error == EEXIST && isFolder(folder)) {
        bool hasEntries = false;
        if (!readFolderEntries(folder, hasEntries, failure)) {
            reason = failureReason(failure);
        } else if (!hasEntries) {
            return;
        } else {
            reason = "(the folder is not empty)";
        }
    } else if (failure.error == EEXIST) {
        reason = "(it is a file)";
    } else if (failure.error == ENOTDIR) {
        reason = "(a part of its path is a file)";
    } else {
        reason = failureReason(failure);
    }
    failWithReason("can't make the archive folder: %s\n", path, reason);
}

// The archive as it is read: each block's files and report lines once the
// block is over, and the index at the end.
class Archive {
  public:
    Archive(const char* folder, const Recording& recording, float dc)
        : folder_(folder), recording_(recording), dc_(dc) {}

    // Where a ROM-speed block began, once its data has started.
    void startBlock(int32_t leaderStart, int32_t syncStart) {
        leaderStart_ = leaderStart;
        syncStart_ = syncStart;
    }

    // The block that began last is over, at sample `end`, with `bytes`.
    void finishBlock(BlockVerdict verdict, int32_t end, std::span<const uint8_t> bytes,
                     std::string faultTime, float rate, std::FILE* report) {
        ArchivedBlock block;
        block.verdict = verdict;
        block.bytes.assign(bytes.begin(), bytes.end());
        block.startSeconds = indexSeconds(leaderStart_, rate);
        block.endSeconds = indexSeconds(end, rate);
        block.faultTime = std::move(faultTime);
        block.quality = measureBlockQuality(recording_.samples, recording_.sampleCount, dc_,
                                            samplesPerSecond(rate), leaderStart_, syncStart_, end);
        if (recording_.converting) {
            const WaveFormat& format = recording_.sourceFormat;
            block.peakDbfs = peakDbfs(recording_.sourceSamples, recording_.sourceBytes, format,
                                      recording_.converted.channel - 1,
                                      frameOfConverted(leaderStart_, format.sampleRate),
                                      frameOfConverted(end, format.sampleRate) + 1);
        }
        add(std::move(block), report);
    }

    // Whether the last block is tapecast's loader, after which a fast lead-in
    // is read as its fast part; the -s fast block is then indexed as the
    // loader, and a LOAD pair that holds it stays the Applesoft program it
    // is.
    bool lastBlockIsFastLoader() {
        if (blocks_.empty() || blocks_.back().verdict != BlockVerdict::Ok) {
            return false;
        }
        ArchivedBlock& last = blocks_.back();
        if (!isFastLoaderBlock(last.bytes.data(), static_cast<int32_t>(last.bytes.size()))) {
            return false;
        }
        if (last.kind == BlockKind::Binary) {
            last.kind = BlockKind::FastLoader;
        }
        return true;
    }

    // A fast segment, its bytes the last of `decoded`: its seconds, verdict
    // and load address, and no quality figures, which measure ROM-speed
    // cells.
    void addFastSegment(const DecodedSegment& segment, BlockKind kind, const ByteBuffer& decoded,
                        float rate, std::FILE* report) {
        ArchivedBlock block;
        block.kind = kind;
        block.verdict = segment.headerMatches && segment.dataMatches ? BlockVerdict::Ok
                        : segment.headerMatches                      ? BlockVerdict::Fail
                                                                     : BlockVerdict::Error;
        const auto length = static_cast<size_t>(segment.bytes);
        block.bytes.assign(decoded.data + decoded.length - length, decoded.data + decoded.length);
        block.startSeconds = indexSeconds(segment.start, rate);
        block.endSeconds = indexSeconds(segment.end, rate);
        if (segment.headerMatches) {
            block.loadAddress = segment.address;
        }
        add(std::move(block), report);
    }

    // A disk chunk: its data record's bytes, as many as were read, and its
    // verdict; a header that failed is a decoding error at its sync.
    void addDiskChunk(const DecodedDiskChunk& chunk, std::string headerTime, float rate,
                      std::FILE* report) {
        ArchivedBlock block;
        block.kind = BlockKind::DiskChunk;
        block.verdict = chunk.cut              ? BlockVerdict::Cut
                        : !chunk.headerMatches ? BlockVerdict::Error
                        : chunk.dataMatches    ? BlockVerdict::Ok
                                               : BlockVerdict::Fail;
        if (block.verdict == BlockVerdict::Error) {
            block.faultTime = std::move(headerTime);
        }
        block.bytes = chunk.payload;
        block.startSeconds = indexSeconds(chunk.start, rate);
        block.endSeconds = indexSeconds(chunk.end, rate);
        if (firstDiskChunk_ == 0) {
            firstDiskChunk_ = blocks_.size() + 1;
        }
        add(std::move(block), report);
    }

    // The image that the disk's chunks gave, named for its first chunk's
    // block, and the line that names its file; none without a chunk.
    void addDiskImage(const DiskImage& image, bool prodosOrder, std::FILE* report) {
        if (firstDiskChunk_ == 0) {
            return;
        }
        const std::string name = diskImageFileName(firstDiskChunk_, image.whole(), prodosOrder);
        write(name, image.bytes.data(), image.bytes.size());
        std::fprintf(report, "Note: the disk image is in %s%s.\n", name.c_str(),
                     image.whole() ? "" : ", its missing sectors zero");
        firstDiskChunk_ = 0;
    }

    void add(ArchivedBlock block, std::FILE* report) {
        const BlockArchiving archiving = archiveBlock(blocks_, std::move(block));
        for (const ArchiveFile& file : archiving.files) {
            write(file.name, file.bytes.data(), file.bytes.size());
        }
        for (const std::string& line : archiving.reportLines) {
            std::fprintf(report, "%s\n", line.c_str());
        }
        std::fprintf(report, "\n");
    }

    void writeIndex() {
        const std::string index = archiveIndex(blocks_);
        write("index.tsv", reinterpret_cast<const uint8_t*>(index.data()), index.size());
    }

    size_t blockCount() const { return blocks_.size(); }

    size_t blocksWith(BlockVerdict verdict) const {
        size_t count = 0;
        for (const ArchivedBlock& block : blocks_) {
            count += block.verdict == verdict ? 1 : 0;
        }
        return count;
    }

    // Whether a lock whose leader gave `rate` is on a leader: within 15 % of
    // the recording's rate, or for a recording without a header of the first
    // lock's. Bit cells of one value, after a decoding error, pass the leader
    // test too, at 0.4 or 0.8 times the rate, and would hold the decoder in
    // its sync search past the next real leader.
    bool acceptsLock(float rate) {
        if (firstLockRate_ == 0) {
            firstLockRate_ = rate;
        }
        const double expected = recording_.converting  ? recording_.converted.rate
                                : recording_.hasFormat ? recording_.format.sampleRate
                                                       : static_cast<double>(firstLockRate_);
        return std::abs(static_cast<double>(rate) - expected) <= 0.15 * expected;
    }

  private:
    // The samples a second of the samples scanned: the converted rate, the
    // header's, or the rate estimated at the lock.
    double samplesPerSecond(float rate) const {
        if (recording_.converting) {
            return recording_.converted.rate;
        }
        return recording_.hasFormat ? recording_.format.sampleRate : static_cast<double>(rate);
    }

    // Seconds from the data chunk's first sample, at the header's rate, so
    // that sox trim finds them; a recording read byte by byte has its samples
    // from byte 128 on, and one without a header counts from its first byte
    // at the first lock's rate.
    double indexSeconds(int32_t position, float rate) const {
        if (recording_.converting) {
            const uint32_t sourceRate = recording_.sourceFormat.sampleRate;
            return static_cast<double>(frameOfConverted(position, sourceRate)) / sourceRate;
        }
        const double fromStart = static_cast<double>(position) + 128;
        if (recording_.hasFormat) {
            return (fromStart - static_cast<double>(recording_.format.dataStart)) /
                   recording_.format.sampleRate;
        }
        return fromStart / static_cast<double>(firstLockRate_ > 0 ? firstLockRate_ : rate);
    }

    // A file of the archive; a failure ends the run, as the disk is full or
    // the folder gone.
    void write(const std::string& name, const uint8_t* bytes, size_t size) {
        const std::string path = std::string(folder_) + "/" + name;
        if (!writeWholeFile(path.c_str(), recording_.view.identity, bytes, size)) {
            endRun(1);
        }
    }

    const char* folder_;
    const Recording& recording_;
    float dc_;
    float firstLockRate_ = 0;
    int32_t leaderStart_ = 0;
    int32_t syncStart_ = 0;
    // The block number of the disk's first chunk, while its image is due.
    size_t firstDiskChunk_ = 0;
    std::vector<ArchivedBlock> blocks_;
};

// The robust decoder's events printed as they come, and each block archived
// when it is over. A decoding error ends its block, not the scan, which looks
// for the next leader.
class ArchivingDecoder {
  public:
    ArchivingDecoder(RobustDecoder& decoder, Archive& archive, const char* recordingPath,
                     std::FILE* report)
        : decoder_(decoder), archive_(archive), recordingPath_(recordingPath), report_(report) {}

    bool onHalfCycle(int32_t period, int32_t position) {
        const int32_t timeout = decoder_.endTimeout();
        const BlockEvent event = decoder_.onHalfCycle(period, position);
        if (event.kind == BlockEventKind::None) [[likely]] {
            return true;
        }
        report(event, timeout);
        return true;
    }
    bool onBlockEnd(int32_t position) {
        const int32_t timeout = decoder_.endTimeout();
        report(decoder_.onBlockEnd(position), timeout);
        return true;
    }
    int32_t endTimeout() const { return decoder_.endTimeout(); }

    // A recording that ends inside a block whose data had started: its bytes
    // so far, cut at `end`.
    void finishCutBlock(int32_t end) {
        if (inBlock_ && decoder_.insideBlock()) {
            finish(BlockVerdict::Cut, end, "");
        }
    }

  private:
    // A block ends `timeout` samples after its end cycle, when the timeout
    // runs out.
    void report(const BlockEvent& event, int32_t timeout) {
        if (event.kind == BlockEventKind::None) {
            return;
        }
        if (event.kind == BlockEventKind::Lock && !archive_.acceptsLock(decoder_.rateEstimate())) {
            decoder_.abandonBlock();
            return;
        }
        const TimeText time = reportEvent(decoder_, event, recordingPath_, report_, true);
        switch (event.kind) {
            case BlockEventKind::Lock:
                break;
            case BlockEventKind::DataStart:
                inBlock_ = true;
                archive_.startBlock(decoder_.leaderStart(), decoder_.syncStart());
                break;
            case BlockEventKind::BlockEnd:
                finish(event.checksumMatches ? BlockVerdict::Ok : BlockVerdict::Fail,
                       event.position - timeout, "");
                break;
            case BlockEventKind::DecodingError:
                finish(BlockVerdict::Error, event.position, time.text);
                decoder_.abandonBlock();
                break;
            case BlockEventKind::None:
                break;
        }
    }

    // The block's bytes are the last of the decoded ones.
    void finish(BlockVerdict verdict, int32_t end, const std::string& faultTime) {
        inBlock_ = false;
        const ByteBuffer& decoded = decoder_.decodedBytes();
        const auto length = static_cast<size_t>(decoder_.blockBytes());
        const std::span<const uint8_t> bytes(decoded.data + decoded.length - length, length);
        archive_.finishBlock(verdict, end, bytes, faultTime, decoder_.rateEstimate(), report_);
    }

    RobustDecoder& decoder_;
    Archive& archive_;
    const char* recordingPath_;
    std::FILE* report_;
    bool inBlock_ = false;
};

// -x: every recording read by the robust decoder, past its faults, into the
// folder; the output, when named, gets every block's bytes, damaged ones
// too. Only a tape whose every block checked succeeds.
int archiveRecording(const Operands& operands, const Recording& recording, std::FILE* report) {
    const char* path = operands.recordingPath;
    if (operands.outputPath != nullptr &&
        namesTheSamePlace(operands.outputPath, operands.archivePath)) {
        failWithReason("can't open file for writing: %s\n", operands.outputPath,
                       "(it is the archive folder)");
    }
    prepareArchiveFolder(operands.archivePath, recording.view.identity);
    const float dc = reportDc(recording, path, report);
    waitAtTestSeam();
    RobustDecoder decoder;
    Archive archive(operands.archivePath, recording, dc);
    ArchivingDecoder archiving(decoder, archive, path, report);
    const int8_t* samples = recording.samples;
    const int32_t count = recording.sampleCount;
    // At ROM speed up to each fast lead-in after the loader's block, then
    // each segment of the fast part archived as a block of its own.
    FastParts parts;
    for (int32_t begin = 0; begin < count;) {
        const FastLeadIn leadIn = findFastLeadIn(samples, begin, count, dc, nominalRate(recording));
        const int32_t until = leadIn.start < 0 ? count : leadIn.start;
        scanSampleRange<EdgeRule::NewClass>(samples, begin, until, dc, archiving);
        if (until == count) {
            break;
        }
        if (decoder.endTimeout() > 0) {
            archiving.onBlockEnd(until);
        }
        if (!archive.lastBlockIsFastLoader()) {
            scanSampleRange<EdgeRule::NewClass>(samples, until, count, dc, archiving);
            break;
        }
        parts.found = true;
        takeDecoderBytes(decoder, parts);
        ByteBuffer segmentBytes;
        const DecodedFastPart part = decodeFastPart(samples, leadIn, count, dc, segmentBytes);
        int32_t taken = 0;
        const BlockKind kind = part.disk ? BlockKind::DiskWriter : BlockKind::FastSegment;
        for (const DecodedSegment& segment : part.segments) {
            reportFastSegment(segment, decoder, parts, report);
            appendBytesToBuffer(parts.bytes, segmentBytes.data + taken, segment.bytes);
            taken += segment.bytes;
            archive.addFastSegment(segment, kind, parts.bytes, decoder.rateEstimate(), report);
        }
        parts.unfinished = !part.complete;
        if (part.disk) {
            for (const DecodedDiskChunk& chunk : part.disk->chunks) {
                reportDiskChunk(chunk, decoder, parts, report);
                archive.addDiskChunk(chunk, decoder.timeTextAt(chunk.start).text,
                                     decoder.rateEstimate(), report);
            }
            const DiskImage image = finishDisk(*part.disk, parts, report);
            archive.addDiskImage(image, part.disk->prodosOrder, report);
            std::fprintf(report, "\n");
        }
        begin = part.end;
    }
    failUnlessWhole(recording, path);
    archiving.finishCutBlock(count);
    if (parts.found) {
        takeDecoderBytes(decoder, parts);
    }
    const ByteBuffer& bytes = parts.found ? parts.bytes : decoder.decodedBytes();
    std::fprintf(report, "Total: %d bytes\n", bytes.length);
    archive.writeIndex();
    if (archive.blockCount() == 0) {
        failWithNoBlock(path, recording, true, report);
    }
    const bool written = operands.outputPath == nullptr ||
                         writeDecodedBytes(operands.outputPath, recording.view.identity, bytes);
    const bool cut = archive.blocksWith(BlockVerdict::Cut) > 0;
    reportVerdict(decoder.failedBlocks() + parts.failedSegments,
                  decoder.endedBlocks() + parts.segments, cut, path);
    if (parts.unfinished) {
        printError("the fast part stops before its end record is read whole and checks: %s\n",
                   path);
    }
    printDiskFailures(parts.diskFailures, path);
    const size_t broken = archive.blocksWith(BlockVerdict::Error);
    if (broken > 0) {
        printError("%llu of %llu blocks broke off at a decoding error: %s\n",
                   static_cast<unsigned long long>(broken),
                   static_cast<unsigned long long>(archive.blockCount()), path);
    }
    return written && archive.blocksWith(BlockVerdict::Ok) == archive.blockCount() &&
                   !parts.unfinished && parts.diskFailures.empty()
               ? 0
               : 1;
}

int run(int argc, char** argv) {
    setUpSignals();
    const std::string soleArgument = argc == 2 ? argv[1] : "";
    if (soleArgument == "--version") {
        std::printf("tapescan %s (%s)\n", TAPE_VERSION, kRevision);
        return 0;
    }
    // Decoded bytes on standard output keep it to themselves.
    const int outputArgument = isArchiving(argc, argv) ? 4 : 2;
    std::FILE* report =
        argc > outputArgument && outputIsStandardOutput(argv[outputArgument]) ? stderr : stdout;
    std::fprintf(report, "Tapescan\n%s\n\n", kRevision);
    if (soleArgument == "-h" || soleArgument == "--help") {
        printHelp(argv[0]);
        return 0;
    }
    const Operands operands = parseOperands(argc, argv);
    Recording recording;
    loadRecording(operands, recording, report);
    if (operands.archivePath != nullptr) {
        return archiveRecording(operands, recording, report);
    }
    // A converted capture comes from a real deck; an 8-bit mono recording is
    // read as it always has been.
    FastParts parts;
    if (recording.converting) {
        RobustDecoder decoder;
        const ScanTally tally = scanRecording<EdgeRule::NewClass>(recording, operands.recordingPath,
                                                                  decoder, parts, report);
        return finishScan(operands, recording, tally, report);
    }
    BlockDecoder decoder;
    const ScanTally tally = scanRecording<EdgeRule::AnyChange>(recording, operands.recordingPath,
                                                               decoder, parts, report);
    return finishScan(operands, recording, tally, report);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        endRun(run(argc, argv));
    } catch (const std::bad_alloc&) {
        printError("out of memory\n");
        return 1;
    }
}
