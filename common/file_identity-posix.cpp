// File identity on POSIX systems: a regular file's device and inode, a block
// or character device's own number.
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "file_identity.h"

namespace {

// Character devices that any number of programs read and write at once, and
// whose reading no output can spoil.
bool isSharedDevice(dev_t device) {
    for (const char* path : {"/dev/null", "/dev/zero"}) {
        struct stat status {};
        if (stat(path, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device) {
            return true;
        }
    }
    return false;
}

FileIdentity identityOfStatus(const struct stat& status) {
    FileIdentity identity;
    if (S_ISREG(status.st_mode)) {
        identity.known = true;
        identity.volume = static_cast<uint64_t>(status.st_dev);
        identity.index = static_cast<uint64_t>(status.st_ino);
    } else if (S_ISBLK(status.st_mode) ||
               (S_ISCHR(status.st_mode) && !isSharedDevice(status.st_rdev))) {
        identity.known = true;
        identity.isDevice = true;
        identity.index = static_cast<uint64_t>(status.st_rdev);
    }
    return identity;
}

}  // namespace

FileIdentity identityOfHandle(intptr_t handle) {
    const auto descriptor = static_cast<int>(handle);
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || isatty(descriptor)) {
        return {};
    }
    return identityOfStatus(status);
}

FileIdentity identityOf(std::FILE* opened) {
    return identityOfHandle(fileno(opened));
}

FileIdentity identityOfPath(const char* path) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return {};
    }
    return identityOfStatus(status);
}
