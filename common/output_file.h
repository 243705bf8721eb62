// An output file that is written whole or not at all. A regular file (new or
// existing, also through symbolic links to it) is written to a temporary file
// ".NAME.XXXXXX" beside it, flushed to the disk and renamed over it, so that
// a full disk, a write error or a signal leaves the old file as it was, and
// two runs writing one file each leave a whole one. Devices, FIFOs and names
// of descriptors are written directly. A path that reaches the process's own
// standard output, when that is a regular file, a pipe or a socket, is
// written through it, at its offset and without emptying it. A file whose
// folder does not let a temporary file be made beside it is refused.
//
// The decisions are made once, in output_file.cpp, for every system; the
// system calls under them are in output_file-posix.cpp and -win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/file_failure.h"
#include "common/file_identity.h"
#include "common/native_path.h"

enum class OutputResult {
    Opened,
    // The file's `failure` says why.
    CantOpen,
    // The path now names the input file.
    IsInput,
};

// How the bytes reach the file.
enum class OutputKind {
    // Opened by its name and written as it stands.
    Direct,
    // Written to a temporary file, which the commit puts in its place.
    Replaced,
    // Written through the process's standard output, which stays open.
    StandardOutput,
};

struct OutputFile {
    OutputKind kind = OutputKind::Direct;
    // The open file: a descriptor, or on Windows a HANDLE's bits; -1 if none.
    intptr_t handle = -1;
    // For a replaced file: the file that the path ends at (links followed),
    // and the temporary file while it exists.
    NativePath targetPath;
    NativePath temporaryPath;
    // Why the last step failed.
    FileFailure failure;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes a file that was not committed, and removes its temporary file.
    ~OutputFile();
};

// Whether the bytes for `path` would go to the process's standard output
// (see above), which then carries nothing else: the run's report goes to
// standard error.
bool outputIsStandardOutput(const char* path);

// Opens where the bytes for `path` go, refusing it when it names `input`.
OutputResult openOutputFile(const char* path, const FileIdentity& input, OutputFile& output);

// False when the bytes could not all be written (a full disk, the file-size
// limit, a write error); `failure` says why.
bool writeOutputFile(OutputFile& output, const uint8_t* bytes, size_t size);

// Flushes the file to the disk, closes it and puts it in place; false on any
// failure, which leaves an existing file as it was, and `failure` says why.
bool commitOutputFile(OutputFile& output);
