// tapescan: finds the cassette blocks in a recording of 8-bit unsigned mono
// samples, decodes and checks them, reports them with time stamps and writes
// the decoded bytes to a file.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "block_decoder.h"
#include "common/file_handle.h"
#include "common/file_loader.h"
#include "common/output_file.h"
#include "common/signals.h"
#include "common/test_seam.h"
#include "front_end.h"
#include "wave_convert.h"
#include "wave_header.h"

namespace {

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

// The line after a failure to open the output, for the failures that need
// one.
void printWriteReason(const FileFailure& failure) {
    if (failure.cause == FailureCause::OtherOwner) {
        std::fprintf(stderr, "(it belongs to another user; replacing it would change its owner)\n");
    } else if (failure.cause == FailureCause::FolderKeepsOldFile) {
        std::fprintf(stderr,
                     "(its folder cannot be written, so the file cannot be replaced safely; "
                     "write to another folder)\n");
    }
}

// Exactly the decoded bytes, whole or not at all (see output_file.h).
bool writeDecodedBytes(const char* path, const FileIdentity& recording) {
    OutputFile file;
    switch (openOutputFile(path, recording, file)) {
        case OutputResult::Opened:
            break;
        case OutputResult::IsInput:
            std::fprintf(stderr, "can't write over the recording: %s\n", path);
            return false;
        case OutputResult::CantOpen:
            std::fprintf(stderr, "can't open file for writing: %s\n", path);
            printWriteReason(file.failure);
            return false;
    }
    const auto size = static_cast<size_t>(decodedBytes.length);
    if (!writeOutputFile(file, decodedBytes.data, size) || !commitOutputFile(file)) {
        std::fprintf(stderr, "can't write file: %s\n", path);
        return false;
    }
    return true;
}

// A scan that found nothing is most often a recording in a format that
// tapescan can't read; its header, if it has one, may say so. A converted
// recording was read as what it is, so the signal itself is at fault.
void reportNoBlock(const char* path, const WaveFormat* format, bool converted) {
    std::string explanation;
    if (converted) {
        explanation = "converted from " + describeWaveFormat(*format) +
                      ", no block found: check the level and the cable";
    } else if (format != nullptr) {
        explanation = explainWaveFormat(*format, path);
    }
    if (explanation.empty()) {
        std::fprintf(stderr, "no cassette block found in: %s\n", path);
    } else {
        std::fprintf(stderr, "no cassette block found in: %s (%s)\n", path, explanation.c_str());
    }
}

// A recording whose header names another format than 8-bit unsigned mono is
// viewed from its start and its data chunk converted; false after a message.
bool convertRecording(const char* path, const ViewedBytes& recording, const WaveFormat& format,
                      ConvertedSamples& converted) {
    // A file that shrank since its header was read holds no data at all.
    const int64_t dataStart = std::min<int64_t>(format.dataStart, recording.length);
    const ConvertResult result = convertWave(
        recording.bytes + dataStart, dataLength(format, recording.length), format, converted);
    switch (result) {
        case ConvertResult::Converted:
            std::printf("Converted: %s, channel %d, to 8-bit mono at %u\n",
                        describeWaveFormat(format).c_str(), converted.channel, converted.rate);
            return true;
        case ConvertResult::NoFrames:
            std::fprintf(stderr, loadFailureFormat(LoadResult::NothingToLoad), path);
            return false;
        case ConvertResult::TooLong:
            std::fprintf(stderr, "too long to convert, over 2147483647 samples at %u: %s\n",
                         kScanningRate, path);
            return false;
        case ConvertResult::OutOfMemory:
            break;
    }
    std::fprintf(stderr, loadFailureFormat(LoadResult::OutOfMemory), path);
    return false;
}

int run(int argc, char** argv) {
    setUpSignals();
    std::printf("Tapescan\n$Rev: 20 $\n\n");
    if (argc < 3) {
        std::fprintf(stderr,
                     "%s <infile> <outfile>\nInput file must be 8-bit unsigned data (WAV, but "
                     "can be RAW)\n\n",
                     argc > 0 ? argv[0] : "tapescan");
        return 1;
    }
    const char* inputPath = argv[1];
    const char* outputPath = argv[2];

    // A header is read only to tell how: a recording in another format than
    // 8-bit unsigned mono is converted from its data chunk on, anything else
    // is read byte by byte after its first 128 bytes.
    WaveFormat format;
    const bool hasFormat = readWaveFormatOf(inputPath, format);
    const bool converting = hasFormat && isConvertible(format);

    // Reading the recording and then writing the output over it would
    // replace what is often the only copy of a tape.
    ViewedBytes recording;
    if (const LoadResult loaded =
            viewFile(inputPath, converting ? 0 : kSkippedBytes, outputPath, recording);
        loaded != LoadResult::Loaded) {
        std::fprintf(stderr, loadFailureFormat(loaded),
                     loaded == LoadResult::SameAsOutput ? outputPath : inputPath);
        return 1;
    }
    const auto* samples = reinterpret_cast<const int8_t*>(recording.bytes);
    int32_t sampleCount = recording.length;
    ConvertedSamples converted;
    if (converting) {
        if (!convertRecording(inputPath, recording, format, converted)) {
            return 1;
        }
        samples = reinterpret_cast<const int8_t*>(converted.samples.get());
        sampleCount = converted.length;
    }
    const float dc = dcEstimate(samples, sampleCount);
    // A recording that shrank before its DC was known reads as one cut short.
    if (!viewIsWhole(recording)) {
        std::fprintf(stderr, loadFailureFormat(LoadResult::ShortRead), inputPath);
        return 1;
    }
    std::printf("DC=%.2f\n\n", static_cast<double>(dc));

    waitAtTestSeam();
    recordingPath = inputPath;
    scanSamples(samples, sampleCount, dc);
    // Blocks read from a recording that shrank meanwhile may be zeros.
    if (!viewIsWhole(recording)) {
        std::fprintf(stderr, loadFailureFormat(LoadResult::ShortRead), inputPath);
        return 1;
    }

    std::printf("Total: %d bytes\n", decodedBytes.length);

    // Only a scan that closed at least one block, every block with a good
    // checksum and none cut off by the end of the recording, succeeds. With
    // no block at all an existing output file is left alone.
    const bool cut = insideBlock();
    if (endedBlocks == 0 && !cut) {
        reportNoBlock(inputPath, hasFormat ? &format : nullptr, converting);
        return 1;
    }
    const bool written = writeDecodedBytes(outputPath, recording.identity);
    if (failedBlocks > 0) {
        std::fprintf(stderr, "%d of %d blocks failed the checksum: %s\n", failedBlocks, endedBlocks,
                     inputPath);
    }
    if (cut) {
        std::fprintf(stderr, "recording ends inside a block, its bytes are unchecked: %s\n",
                     inputPath);
    }
    return written && failedBlocks == 0 && !cut ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int code = run(argc, argv);
        // A report lost to a closed pipe or a full disk must not pass unsaid.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "can't write the report to standard output\n");
            return 1;
        }
        return code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
}
