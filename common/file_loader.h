// Loading a whole file into one block of memory, for both programs: the
// encoder's input and the decoder's recording. A load that fails names its
// reason, and each program words that reason in its own message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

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

// Allocates `length` bytes and reads them from `file`: the step after
// openForLoading.
template <typename Byte>
LoadResult readOpened(std::FILE* file, int32_t length, LoadedBytes<Byte>& loaded) {
    std::unique_ptr<Byte[]> bytes(new (std::nothrow) Byte[static_cast<size_t>(length)]);
    if (!bytes) {
        return LoadResult::OutOfMemory;
    }
    if (!readWhole(file, bytes.get(), length)) {
        return LoadResult::ShortRead;
    }
    loaded.bytes = std::move(bytes);
    loaded.length = length;
    return LoadResult::Loaded;
}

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
    return readOpened(file.get(), length, loaded);
}

// The same bytes for reading only. Where the system can map the file, they
// stay in its pages, neither copied nor held twice; elsewhere they are read.
// A mapped file that shrinks later reads as zeros past its new end instead
// of stopping the process with a bus error. Only one view is mapped at a
// time; another one meanwhile is read.
struct ViewedBytes {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    // The mapping behind `bytes` (0 bytes long when there is none), or the
    // storage they were read into.
    void* mapping = nullptr;
    size_t mappedLength = 0;
    std::unique_ptr<uint8_t[]> read;

    ViewedBytes() = default;
    ViewedBytes(const ViewedBytes&) = delete;
    ViewedBytes& operator=(const ViewedBytes&) = delete;
    ~ViewedBytes();
};

// As loadFile, with the same results for the same files. Anything but Loaded
// leaves `viewed` empty.
LoadResult viewFile(const char* path, int64_t skip, const char* output, ViewedBytes& viewed);

// False once bytes of a mapped view were lost because its file shrank: they
// read as zeros from then on. A view that was read is always whole.
bool viewIsWhole(const ViewedBytes& viewed);
