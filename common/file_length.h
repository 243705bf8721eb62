// Measuring an open file by seeking to its end, in 64 bits on every system
// (a long is 32 bits on Windows), so that large files are told apart from
// files whose length cannot be told at all.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens `path` for reading bytes without waiting for a FIFO's writer: a FIFO
// cannot seek, and so is refused as soon as it is measured.
std::FILE* openForReading(const char* path);

// The file's length, with the position left at the end; -1 when the file
// cannot seek (a pipe or a terminal).
int64_t measureFileLength(std::FILE* file);

// Some systems open a directory for reading; its "length" means nothing.
bool isDirectory(std::FILE* file);

// Moves to `offset` bytes from the start; false when the file cannot seek.
bool seekFromStart(std::FILE* file, int64_t offset);
