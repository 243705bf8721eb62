// Loading a whole file into one block of memory, for both programs: the
// encoder's input and the decoder's recording. A load that fails names its
// reason, and each program words that reason in its own message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "common/file_handle.h"

enum class LoadResult {
    Loaded,
    CantOpen,
    // The output path names this very file: reading it and then writing the
    // output would destroy it.
    SameAsOutput,
    // A directory, which some systems open for reading.
    IsDirectory,
    // The length can't be told by seeking (a pipe, a terminal).
    CantMeasure,
    // The file ends at or before the first byte to load.
    NothingToLoad,
    // More than 2147483647 bytes to load.
    TooLarge,
    OutOfMemory,
    // Fewer bytes arrived than the length promised.
    ShortRead,
};

template <typename Byte>
struct LoadedBytes {
    std::unique_ptr<Byte[]> bytes;
    int32_t length = 0;
};

// The steps before the bytes are read: opens `path`, refuses it when
// `output` (may be null) names the same existing regular file, and measures
// it. On Loaded, `file` is open at byte `skip` and `length` bytes follow.
LoadResult openForLoading(const char* path, int64_t skip, const char* output, FileHandle& file,
                          int32_t& length);

// Reads exactly `length` bytes into `into`; false on a short read.
bool readWhole(std::FILE* file, void* into, int32_t length);

// Loads every byte of `path` after its first `skip` bytes, whatever they
// hold. Anything but Loaded leaves `loaded` empty.
template <typename Byte>
LoadResult loadFile(const char* path, int64_t skip, const char* output, LoadedBytes<Byte>& loaded) {
    static_assert(sizeof(Byte) == 1);
    FileHandle file;
    int32_t length = 0;
    if (const LoadResult opened = openForLoading(path, skip, output, file, length);
        opened != LoadResult::Loaded) {
        return opened;
    }
    std::unique_ptr<Byte[]> bytes(new (std::nothrow) Byte[static_cast<size_t>(length)]);
    if (!bytes) {
        return LoadResult::OutOfMemory;
    }
    if (!readWhole(file.get(), bytes.get(), length)) {
        return LoadResult::ShortRead;
    }
    loaded.bytes = std::move(bytes);
    loaded.length = length;
    return LoadResult::Loaded;
}
