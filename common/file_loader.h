// Loading a whole file for both programs: the encoder reads its input into
// memory, the decoder views its recording where it lies. A load that fails
// names its reason, and each program words that reason in its own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/file_failure.h"
#include "common/file_identity.h"
#include "common/file_mapping.h"

enum class LoadResult {
    Loaded,
    // The failure tells a missing file from a missing folder, and on
    // Windows, which opens no folder for reading, a folder (EISDIR).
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
    // More bytes to load than the caller takes: 2147483647 for loadFile.
    TooLarge,
    OutOfMemory,
    // Fewer bytes arrived than the length promised.
    ShortRead,
};

struct LoadedBytes {
    std::unique_ptr<uint8_t[]> bytes;
    int32_t length = 0;
    // Kept for the output's check when it is written.
    FileIdentity identity;
    // Why the load failed, where the system said (errno: EISDIR for a
    // directory, ESPIPE for what cannot seek, ENOMEM, EIO).
    FileFailure failure;
};

// Loads every byte of `path` after its first `skip` bytes, whatever they
// hold, refusing it when `output` (may be null) names the same existing
// file (a regular file, or a device by its number). Anything but Loaded leaves `loaded` empty
// but for its failure.
LoadResult loadFile(const char* path, int64_t skip, const char* output, LoadedBytes& loaded);

// The first `count` bytes of `path`, or all of a shorter file, whatever its
// length: the header of a file too large to load or view.
LoadResult loadFileStart(const char* path, int32_t count, LoadedBytes& loaded);

// Every byte of `path` from its first, for reading only, refusing the file
// when `output` names it, as loadFile does, and when it is empty
// (NothingToLoad) or longer than `mostBytes` (TooLarge). Where the system can
// map the file, the bytes stay in its pages, neither copied nor held twice;
// elsewhere they are read. A mapped file that shrinks later reads as zeros
// past its new end instead of stopping the process with a bus error. Only one
// view is mapped at a time; another one meanwhile is read.
struct ViewedBytes {
    const uint8_t* bytes = nullptr;
    int64_t length = 0;
    // The mapping behind `bytes` (0 bytes long when there is none), or the
    // storage they were read into.
    FileMapping mapping;
    std::unique_ptr<uint8_t[]> read;
    FileIdentity identity;
    FileFailure failure;

    ViewedBytes() = default;
    ViewedBytes(const ViewedBytes&) = delete;
    ViewedBytes& operator=(const ViewedBytes&) = delete;
    ~ViewedBytes();
};

// Anything but Loaded leaves `viewed` empty but for its failure.
LoadResult viewFile(const char* path, int64_t mostBytes, const char* output, ViewedBytes& viewed);

// False once bytes of a mapped view were lost because its file shrank: they
// read as zeros from then on. A view that was read is always whole.
bool viewIsWhole(const ViewedBytes& viewed);

// True when the bytes start as a RIFF/WAVE file: "RIFF", a length, "WAVE".
bool startsAsRiffWave(const uint8_t* bytes, size_t length);

// True when `path` names a regular file that can be read and starts as a
// RIFF/WAVE file.
bool isRiffWaveFile(const char* path);
