// tapescan: finds the cassette blocks in a recording of 8-bit unsigned mono
// samples, decodes and checks them, reports them with time stamps and writes
// the decoded bytes to a file.
#include <cstdio>
#include <new>

#include "block_decoder.h"
#include "common/file_handle.h"
#include "front_end.h"

namespace {

// The message for a recording that did not load, with the path for its %s.
const char* loadFailureFormat(LoadResult result) {
    switch (result) {
        case LoadResult::CantOpen:
            return "can't open file for reading: %s\n";
        case LoadResult::CantMeasure:
            return "can't measure length of file: %s\n";
        case LoadResult::NoSamples:
            return "no samples in file: %s\n";
        case LoadResult::TooLarge:
            return "file too large: %s\n";
        case LoadResult::CantRead:
        case LoadResult::Loaded:
            break;
    }
    return "can't read file: %s\n";
}

// Exactly the decoded bytes; a full disk often shows only at the close, when
// the buffered tail is flushed.
bool writeDecodedBytes(const char* path) {
    FileHandle file(std::fopen(path, "wb"));
    if (!file) {
        std::fprintf(stderr, "can't open file for writing: %s\n", path);
        return false;
    }
    const auto size = static_cast<size_t>(decodedBytes.length);
    const bool written = size == 0 || std::fwrite(decodedBytes.data, 1, size, file.get()) == size;
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "can't write file: %s\n", path);
        return false;
    }
    return true;
}

int run(int argc, char** argv) {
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

    Recording recording;
    const LoadResult loaded = loadRecording(inputPath, recording);
    if (loaded != LoadResult::Loaded) {
        std::fprintf(stderr, loadFailureFormat(loaded), inputPath);
        return 1;
    }
    const float dc = dcEstimate(recording.samples.get(), recording.count);
    std::printf("DC=%.2f\n\n", static_cast<double>(dc));

    scanSamples(recording.samples.get(), recording.count, dc);

    std::printf("Total: %d bytes\n", decodedBytes.length);
    return writeDecodedBytes(outputPath) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
}
