// File identity on POSIX systems: the device and the inode.
#include <sys/stat.h>

#include "file_identity.h"

bool isSameRegularFile(std::FILE* opened, const char* path) {
    struct stat openedStatus {};
    struct stat pathStatus {};
    if (fstat(fileno(opened), &openedStatus) != 0 || stat(path, &pathStatus) != 0) {
        return false;
    }
    return S_ISREG(openedStatus.st_mode) && S_ISREG(pathStatus.st_mode) &&
           openedStatus.st_dev == pathStatus.st_dev && openedStatus.st_ino == pathStatus.st_ino;
}
