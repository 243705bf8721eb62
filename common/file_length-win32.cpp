// Measuring and seeking on Windows, through the C runtime's 64-bit calls (a
// long is 32 bits there).
#include <sys/stat.h>

#include "file_length.h"

std::FILE* openForReading(const char* path) {
    return std::fopen(path, "rb");
}

bool isDirectory(std::FILE* file) {
    struct _stat64 status {};
    return _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
}

int64_t measureFileLength(std::FILE* file) {
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        return -1;
    }
    return _ftelli64(file);
}

bool seekFromStart(std::FILE* file, int64_t offset) {
    return _fseeki64(file, offset, SEEK_SET) == 0;
}
