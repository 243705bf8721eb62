#include "front_end.h"

#include <cstdio>
#include <new>

#include "block_decoder.h"
#include "common/file_length.h"

namespace {

// Bytes at the start of every recording that are never read as samples.
constexpr int64_t kSkippedBytes = 128;
// The sample of a run, counted from 0, that confirms its edge.
constexpr int32_t kConfirmingSample = 5;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

LoadResult loadRecording(const char* path, Recording& recording) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        return LoadResult::CantOpen;
    }
    if (isDirectory(file.get())) {
        return LoadResult::CantRead;
    }
    const int64_t length = measureFileLength(file.get());
    if (length < 0) {
        return LoadResult::CantMeasure;
    }
    if (length <= kSkippedBytes) {
        return LoadResult::NoSamples;
    }
    if (length - kSkippedBytes > INT32_MAX) {
        return LoadResult::TooLarge;
    }
    if (!seekFromStart(file.get(), kSkippedBytes)) {
        return LoadResult::CantMeasure;
    }
    const auto count = static_cast<int32_t>(length - kSkippedBytes);
    std::unique_ptr<int8_t[]> samples(new (std::nothrow) int8_t[static_cast<size_t>(count)]);
    if (!samples) {
        return LoadResult::TooLarge;
    }
    // Samples that did not arrive are never guessed: a short read fails.
    if (std::fread(samples.get(), 1, static_cast<size_t>(count), file.get()) !=
        static_cast<size_t>(count)) {
        return LoadResult::CantRead;
    }
    recording.samples = std::move(samples);
    recording.count = count;
    return LoadResult::Loaded;
}

float convertSamples(int8_t* samples, int32_t count) {
    // 64 bits hold the sum of any 32-bit count of samples; within 2^24 samples
    // it equals the 32-bit sum.
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int value = static_cast<uint8_t>(samples[i]) - 128;
        samples[i] = static_cast<int8_t>(value);
        sum += value;
    }
    return static_cast<float>(sum / count);
}

void scanSamples(const int8_t* samples, int32_t count, float dc) {
    // DC is a whole number, so sample - DC >= 0 is exactly this integer test.
    const int32_t highFrom = static_cast<int32_t>(dc);
    bool previousHigh = false;
    int32_t runLength = 0;
    int32_t previousEdge = -1;
    for (int32_t i = 0; i < count; ++i) {
        const bool high = samples[i] >= highFrom;
        runLength = high == previousHigh ? runLength + 1 : 0;
        previousHigh = high;
        if (runLength == kConfirmingSample) {
            if (previousEdge >= 0) {
                onHalfCycle(i - previousEdge, i);
            }
            previousEdge = i;
        }
        if (endTimeout > 0 && i - previousEdge > endTimeout) {
            onBlockEnd(i);
        }
    }
}
