// The system calls that output_file.cpp's decisions are made of, one set in
// each system's file. Each returns 0 when it is done, or the system's error
// number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/file_identity.h"
#include "common/native_path.h"
#include "common/output_file.h"

// What an output path reaches.
struct OutputTarget {
    // The file at the end of the path's symbolic links, whether it exists
    // or not: the one that is replaced.
    NativePath path;
    bool exists = false;
    bool isFolder = false;
    // Anything else that exists and is no regular file on a disk (a device,
    // a FIFO) is written directly.
    bool isRegularFile = false;
    // The error number when the process may not write the existing file,
    // else 0: a file that may not be written is not replaced either.
    int writeRefusal = 0;
    FileIdentity identity;
    // The existing file's mode bits, owner and group, on systems that have
    // them.
    uint32_t permissions = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
};

// Names that reach a device or an already open descriptor rather than a
// file in a folder.
bool namesDevice(const char* path);

// Whether `path` reaches the very file that is the process's standard output
// when that is a regular file, a pipe or a socket, and its handle if so.
// Terminals and devices such as /dev/null are not: they are opened by name.
bool reachesStandardOutput(const char* path, intptr_t& handle);

int findOutputTarget(const NativePath& path, OutputTarget& target);

// Opens `path` for writing as a plain program would: emptied, and created
// when `create` is set and it does not exist.
int openForWriting(const NativePath& path, bool create, intptr_t& handle);

// Creates a file at `path` that did not exist (EEXIST when one does), for
// writing.
int createNewFile(const NativePath& path, intptr_t& handle);

// The longest name a file in `folder` may have, in NativeChars.
size_t longestName(const NativePath& folder);

// A number that differs between processes running at once.
uint64_t processNumber();

// Marks the output's temporary file to be removed when the process ends
// before the mark is taken back: on POSIX systems by the signal handler, on
// Windows by the system when its handle closes.
int markForRemoval(OutputFile& output);

// Has the temporary file outlive its handle, which the commit then closes
// (Windows takes its mark back here, with the handle open).
int keepWhenClosed(OutputFile& output);

// Takes the mark back once the temporary file is renamed or removed (the
// signal handler's, on POSIX systems).
void unmarkForRemoval(OutputFile& output);

// Gives the new file what it keeps of the old one, before anything is
// written to it: its owner and group (an error when they cannot be given),
// and its permission bits.
int keepOldFileTraits(intptr_t handle, const OutputTarget& old);

int writeHandle(intptr_t handle, const uint8_t* bytes, size_t size);
int flushHandle(intptr_t handle);
int closeHandle(intptr_t handle);

// Renames `from` over `to` in one step.
int replaceFile(const NativePath& from, const NativePath& to);
void removeFile(const NativePath& path);
