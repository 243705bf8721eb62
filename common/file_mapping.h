// A read-only mapping of part of an open file, for the decoder's view of its
// recording: its bytes stay in the file's pages, neither copied nor held
// twice. Where the system offers no such mapping, none is made and the
// caller reads the bytes instead. Only one mapping exists at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FileMapping {
    void* start = nullptr;
    // 0 when nothing is mapped.
    size_t length = 0;
};

// Maps the `length` bytes at `offset` of the open `file` and brings them all
// in at once, so that no pass over them faults. Returns the first of them,
// or null where no mapping can be made (another one exists, or the system
// has none). If the file shrinks later, the bytes past its new end read as
// zeros instead of stopping the process with a bus error.
const uint8_t* mapFileBytes(std::FILE* file, int64_t offset, int64_t length, FileMapping& mapping);

void unmapFileBytes(FileMapping& mapping);

// False once bytes of the mapping were lost because its file shrank.
bool mappingIsWhole(const FileMapping& mapping);
