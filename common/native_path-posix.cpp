// Paths on POSIX systems are the bytes given.
#include <sys/stat.h>

#include "native_path.h"

NativePath nativePath(const char* path) {
    return path;
}

bool isFolder(const NativePath& path) {
    struct stat status {};
    return stat(path.empty() ? "." : path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
