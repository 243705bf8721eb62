// An output file that is written whole or not at all. A regular file (new or
// existing, also through symbolic links to it) is written to a temporary file
// ".NAME.XXXXXX" beside it, flushed to the disk and renamed over it, so that
// a full disk, a write error or a signal leaves the old file as it was, and
// two runs writing one file each leave a whole one. Devices, FIFOs and names
// of descriptors (standard output) are written directly, as is a file whose
// folder does not let a temporary file be made beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file_identity.h"

enum class OutputResult {
    Opened,
    CantOpen,
    // The path now names the input file.
    IsInput,
};

struct OutputFile {
    // The open file: a descriptor, or on Windows a HANDLE's bits; -1 if none.
    intptr_t handle = -1;
    // Where the temporary file goes once written; both empty when the file
    // is written directly. Windows names files in UTF-16.
#ifdef _WIN32
    std::wstring targetPath;
    std::wstring temporaryPath;
#else
    std::string targetPath;
    std::string temporaryPath;
#endif

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes a file that was not committed, and removes its temporary file.
    ~OutputFile();
};

// Opens where the bytes for `path` go, refusing it when it names `input`.
OutputResult openOutputFile(const char* path, const FileIdentity& input, OutputFile& output);

// False when the bytes could not all be written (a full disk, the file-size
// limit, a write error).
bool writeOutputFile(OutputFile& output, const uint8_t* bytes, size_t size);

// Flushes the file to the disk, closes it and puts it in place; false on any
// failure, which leaves an existing file as it was.
bool commitOutputFile(OutputFile& output);
