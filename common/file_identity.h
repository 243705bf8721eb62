// Whether two names reach the very same file, compared by the file's identity
// rather than by its name, so that another spelling, a symbolic link or a
// hard link is caught too.
#pragma once

#include <cstdint>
#include <cstdio>

struct FileIdentity {
    // False for what is never "the input": a pipe, a directory, a terminal,
    // /dev/null or /dev/zero, and a path that does not exist.
    bool known = false;
    // A regular file's volume and index, or a device's number (volume 0).
    uint64_t volume = 0;
    uint64_t index = 0;
    bool isDevice = false;
};

FileIdentity identityOf(std::FILE* opened);

// The same for an open descriptor (on Windows, a HANDLE's bits).
FileIdentity identityOfHandle(intptr_t handle);

// The identity of what `path` names, following symbolic links.
FileIdentity identityOfPath(const char* path);

inline bool isSameFile(const FileIdentity& first, const FileIdentity& second) {
    return first.known && second.known && first.isDevice == second.isDevice &&
           first.volume == second.volume && first.index == second.index;
}
