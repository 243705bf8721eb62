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
#include "fast_decoder.h"
#include "front_end.h"
#include "robust_decoder.h"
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
// the first 128, or its data chunk converted to 8-bit mono.
struct Recording {
    ViewedBytes view;
    bool hasFormat = false;
    WaveFormat format;
    bool converting = false;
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

// Converts the data chunk of a recording whose header names another format
// than 8-bit unsigned mono, viewed from its start.
void convertRecording(const char* path, Recording& recording, std::FILE* report) {
    const ViewedBytes& view = recording.view;
    const WaveFormat& format = recording.format;
    if (!kViewsWholeCaptures && view.length > kMostConvertedBytes32) {
        failTooLargeFor32Bits(path, format);
    }
    ConvertedSamples& converted = recording.converted;
    switch (convertWave(view.bytes + format.dataStart, dataLength(format, view.length), format,
                        converted)) {
        case ConvertResult::Converted:
            std::fprintf(report, "Converted: %s, channel %d, to 8-bit mono at %u\n",
                         describeWaveFormat(format).c_str(), converted.channel, converted.rate);
            recording.samples = reinterpret_cast<const int8_t*>(converted.samples.get());
            recording.sampleCount = converted.length;
            return;
        case ConvertResult::NoFrames:
            failWithReason(loadFailureFormat(LoadResult::NothingToLoad), path,
                           "(its data chunk holds no whole sample)");
        case ConvertResult::TooLong:
            fail("too long to convert, over 2147483647 samples at %u: %s\n", kScanningRate, path);
        case ConvertResult::OutOfMemory:
            break;
    }
    fail(loadFailureFormat(LoadResult::OutOfMemory), path);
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
// of a tape. A regular file's header is read only to tell how: a recording
// in another format than 8-bit unsigned mono is converted from its data
// chunk on, anything else is read byte by byte after its first 128 bytes.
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
    recording.converting = recording.hasFormat && isConvertible(recording.format);
    if (recording.converting) {
        convertRecording(path, recording, report);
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

    // The last block that ended, when no byte of another came after it: true
    // with its bytes at the end of the decoder's.
    bool lastBlockIsLast(int32_t& bytes) const {
        bytes = lastBlockBytes_;
        return lastBlockEnd_ >= 0 && lastBlockEnd_ == decoder_.decodedBytes().length;
    }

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
                lastBlockBytes_ = event.bytes;
                lastBlockEnd_ = decoder_.decodedBytes().length;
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
    bool cut = false;
    bool fastPartUnfinished = false;
};

// The fast parts of a recording and the bytes in order around them; a
// recording without one keeps its decoder's bytes as they are.
struct FastParts {
    bool found = false;
    ByteBuffer bytes;
    // The decoder's bytes already copied into `bytes`.
    int32_t decoderBytesTaken = 0;
    int32_t segments = 0;
    int32_t failedSegments = 0;
    bool unfinished = false;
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

// Each segment as a ROM block is reported, behind the ROM blocks' time
// stamps, then where it loads.
template <typename Decoder>
void reportFastPart(const DecodedFastPart& part, const Decoder& decoder, FastParts& parts,
                    std::FILE* report) {
    for (const DecodedSegment& segment : part.segments) {
        const bool matches = segment.headerMatches && segment.dataMatches;
        std::fprintf(report, "%s\t: data starts\n", decoder.timeTextAt(segment.start).text);
        std::fprintf(report, "%s\t: data ends: %d bytes, checksum %s\n",
                     decoder.timeTextAt(segment.end).text, segment.bytes, matches ? "OK" : "FAIL");
        if (segment.headerMatches) {
            std::fprintf(report, "Note: segment %d of %d loads at $%04X.\n", segment.index,
                         segment.count, segment.address);
        }
        std::fprintf(report, "\n");
        ++parts.segments;
        if (!matches) {
            ++parts.failedSegments;
        }
    }
    if (!part.complete) {
        parts.unfinished = true;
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

// The DC line, then the scan with its reports: at ROM speed up to each fast
// lead-in that follows the loader's block, the fast part decoded from there,
// then at ROM speed again after it. A decoding error ends the run there, as
// it always has: before the total and any output file, with nothing more
// said.
template <EdgeRule rule, typename Decoder>
ScanTally scanRecording(const Recording& recording, const char* path, Decoder& decoder,
                        FastParts& parts, std::FILE* report) {
    const int8_t* samples = recording.samples;
    const int32_t count = recording.sampleCount;
    const float dc = dcEstimate(samples, count);
    // A recording that shrank before its DC was known reads as one cut short.
    failUnlessWhole(recording, path);
    std::fprintf(report, "DC=%.2f\n\n", static_cast<double>(dc));

    waitAtTestSeam();
    ReportingDecoder<Decoder> reporting(decoder, path, report);
    for (int32_t begin = 0; begin < count;) {
        const FastLeadIn leadIn = findFastLeadIn(samples, begin, count, dc, nominalRate(recording));
        const int32_t until = leadIn.start < 0 ? count : leadIn.start;
        if (!scanSampleRange<rule>(samples, begin, until, dc, reporting)) {
            std::exit(1);
        }
        if (until == count) {
            break;
        }
        // A block still open at the lead-in ends there.
        if (decoder.endTimeout() > 0 && !reporting.onBlockEnd(until)) {
            std::exit(1);
        }
        // A lead-in after any other block is read at ROM speed, as always.
        if (!loaderBlockEnded(reporting, decoder)) {
            if (!scanSampleRange<rule>(samples, until, count, dc, reporting)) {
                std::exit(1);
            }
            break;
        }
        parts.found = true;
        takeDecoderBytes(decoder, parts);
        const DecodedFastPart part = decodeFastPart(samples, leadIn, count, dc, parts.bytes);
        reportFastPart(part, decoder, parts, report);
        begin = part.end;
    }
    failUnlessWhole(recording, path);
    ScanTally tally;
    tally.bytes = &decoder.decodedBytes();
    tally.ended = decoder.endedBlocks();
    tally.failed = decoder.failedBlocks();
    tally.cut = decoder.insideBlock();
    if (parts.found) {
        takeDecoderBytes(decoder, parts);
        tally.bytes = &parts.bytes;
        tally.ended += parts.segments;
        tally.failed += parts.failedSegments;
        tally.fastPartUnfinished = parts.unfinished;
    }
    return tally;
}

// A scan that found nothing is most often a recording in a format that
// tapescan can't read; its header, if it has one, may say so. A converted
// recording was read as what it is, so the signal itself is at fault.
[[noreturn]] void failWithNoBlock(const char* path, const Recording& recording) {
    std::string explanation;
    if (recording.converting) {
        explanation = "converted from " + describeWaveFormat(recording.format) +
                      ", no block found: check the level and the cable";
    } else if (recording.hasFormat) {
        explanation = explainWaveFormat(recording.format, path);
    } else {
        explanation = explainOtherFormat(recording.view.bytes, recording.view.length, path);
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
// one block, every block with a good checksum, none cut off by the end of
// the recording and every fast part read to its end record, succeeds. With
// no block at all an existing output file is left alone.
int finishScan(const Operands& operands, const Recording& recording, const ScanTally& tally,
               std::FILE* report) {
    const char* path = operands.recordingPath;
    std::fprintf(report, "Total: %d bytes\n", tally.bytes->length);
    if (tally.ended == 0 && !tally.cut) {
        failWithNoBlock(path, recording);
    }
    const bool written =
        writeDecodedBytes(operands.outputPath, recording.view.identity, *tally.bytes);
    if (tally.failed > 0) {
        printError("%d of %d blocks failed the checksum: %s\n", tally.failed, tally.ended, path);
    }
    if (tally.cut) {
        printError("recording ends inside a block, its bytes are unchecked: %s\n", path);
    }
    if (tally.fastPartUnfinished) {
        printError("the fast part stops before its end record is read whole and checks: %s\n",
                   path);
    }
    return written && tally.failed == 0 && !tally.cut && !tally.fastPartUnfinished ? 0 : 1;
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
