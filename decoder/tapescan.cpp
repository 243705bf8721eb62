// tapescan: finds the cassette blocks in a recording of 8-bit unsigned mono
// samples, decodes and checks them, reports them with time stamps and writes
// the decoded bytes to a file.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "block_decoder.h"
#include "common/failure_reasons.h"
#include "common/file_loader.h"
#include "common/output_file.h"
#include "common/signals.h"
#include "common/test_seam.h"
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
        "\t\tfor instance: tapescan --version\n");
}

struct Operands {
    const char* recordingPath;
    const char* outputPath;
};

// The two operands; any further ones are ignored, and a word that begins
// with a dash is a file name like any other.
Operands parseOperands(int argc, char** argv) {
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
    convertSamples(path, sound.data.data(), static_cast<int64_t>(sound.data.size()), sound.format,
                   "(the sound file library decoded no sample of it)", recording, report);
    if (!sound.damage.empty()) {
        printError(
            "Warning: the sound file library stopped decoding after %.2f seconds (%s), so the "
            "rest of the recording is not read: %s\n",
            static_cast<double>(sound.data.size()) / 2 / sound.format.channels /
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

// A decoder whose events are printed as they come, each behind its time
// stamp. A decoding error stops the scan.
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

  private:
    // False for a decoding error. Its report keeps its place among the others
    // on standard output; standard error gets the failure's line, as every
    // other failure has one there.
    bool report(const BlockEvent& event) {
        if (event.kind == BlockEventKind::None) {
            return true;
        }
        const TimeText time = decoder_.timeTextAt(event.position);
        std::fprintf(report_, "%s\t: ", time.text);
        switch (event.kind) {
            case BlockEventKind::Lock:
                std::fprintf(report_, "sync found, period is %d, samplefreq is ~%.2f\n",
                             event.period, static_cast<double>(decoder_.rateEstimate()));
                break;
            case BlockEventKind::DataStart:
                std::fprintf(report_, "data starts\n");
                break;
            case BlockEventKind::BlockEnd:
                std::fprintf(report_, "data ends: %d bytes, checksum %s\n\n", event.bytes,
                             event.checksumMatches ? "OK" : "FAIL");
                break;
            case BlockEventKind::DecodingError:
                std::fprintf(report_, "decoding error\n");
                printError("decoding error at %s: %s\n", time.text, recordingPath_);
                return false;
            case BlockEventKind::None:
                break;
        }
        return true;
    }

    Decoder& decoder_;
    const char* recordingPath_;
    std::FILE* report_;
};

// The DC line, then the scan with its reports. A decoding error ends the run
// there, as it always has: before the total and any output file, with nothing
// more said.
template <EdgeRule rule, typename Decoder>
void scanRecording(const Recording& recording, const char* path, Decoder& decoder,
                   std::FILE* report) {
    const float dc = dcEstimate(recording.samples, recording.sampleCount);
    // A recording that shrank before its DC was known reads as one cut short.
    failUnlessWhole(recording, path);
    std::fprintf(report, "DC=%.2f\n\n", static_cast<double>(dc));

    waitAtTestSeam();
    ReportingDecoder<Decoder> reporting(decoder, path, report);
    if (!scanSamples<rule>(recording.samples, recording.sampleCount, dc, reporting)) {
        std::exit(1);
    }
    failUnlessWhole(recording, path);
}

// A scan that found nothing is most often a recording in a format that
// tapescan can't read; its header, if it has one, may say so. A converted
// recording was read as what it is, so the signal itself is at fault.
[[noreturn]] void failWithNoBlock(const char* path, const Recording& recording) {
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
        fail("no cassette block found in: %s\n", path);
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

// Exactly the decoded bytes, whole or not at all (see output_file.h); false
// after a message.
bool writeDecodedBytes(const char* path, const FileIdentity& recording, const ByteBuffer& bytes) {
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
    if (!writeOutputFile(file, bytes.data, static_cast<size_t>(bytes.length)) ||
        !commitOutputFile(file)) {
        printError("can't write file: %s\n", path);
        printWriteReason(file.failure);
        return false;
    }
    return true;
}

// The total, the output and the verdict. Only a scan that closed at least
// one block, every block with a good checksum and none cut off by the end of
// the recording, succeeds. With no block at all an existing output file is
// left alone.
template <typename Decoder>
int finishScan(const Operands& operands, const Recording& recording, const Decoder& decoder,
               std::FILE* report) {
    const char* path = operands.recordingPath;
    std::fprintf(report, "Total: %d bytes\n", decoder.decodedBytes().length);
    const bool cut = decoder.insideBlock();
    if (decoder.endedBlocks() == 0 && !cut) {
        failWithNoBlock(path, recording);
    }
    const bool written =
        writeDecodedBytes(operands.outputPath, recording.view.identity, decoder.decodedBytes());
    if (decoder.failedBlocks() > 0) {
        printError("%d of %d blocks failed the checksum: %s\n", decoder.failedBlocks(),
                   decoder.endedBlocks(), path);
    }
    if (cut) {
        printError("recording ends inside a block, its bytes are unchecked: %s\n", path);
    }
    return written && decoder.failedBlocks() == 0 && !cut ? 0 : 1;
}

int run(int argc, char** argv) {
    setUpSignals();
    const std::string soleArgument = argc == 2 ? argv[1] : "";
    if (soleArgument == "--version") {
        std::printf("tapescan %s (%s)\n", TAPE_VERSION, kRevision);
        return 0;
    }
    // Decoded bytes on standard output keep it to themselves.
    std::FILE* report = argc >= 3 && outputIsStandardOutput(argv[2]) ? stderr : stdout;
    std::fprintf(report, "Tapescan\n%s\n\n", kRevision);
    if (soleArgument == "-h" || soleArgument == "--help") {
        printHelp(argv[0]);
        return 0;
    }
    const Operands operands = parseOperands(argc, argv);
    Recording recording;
    loadRecording(operands, recording, report);
    // A converted capture comes from a real deck; an 8-bit mono recording is
    // read as it always has been.
    if (recording.converting) {
        RobustDecoder decoder;
        scanRecording<EdgeRule::NewClass>(recording, operands.recordingPath, decoder, report);
        return finishScan(operands, recording, decoder, report);
    }
    BlockDecoder decoder;
    scanRecording<EdgeRule::AnyChange>(recording, operands.recordingPath, decoder, report);
    return finishScan(operands, recording, decoder, report);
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
