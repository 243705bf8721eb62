// Folders on POSIX systems.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/folder.h"

bool makeFolder(const NativePath& path, FileFailure& failure) {
    // The umask cuts the mode: 022 leaves 0755. A folder that exists already counts as a failure.
    if (mkdir(path.c_str(), 0777) == 0) {
        return true;
    }
    failure = failureToOpen(path, errno);
    return false;
}

bool readFolderEntries(const NativePath& path, bool& hasEntries, FileFailure& failure) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        failure = failureToOpen(path, errno);
        return false;
    }
    hasEntries = false;
    while (const dirent* entry = readdir(folder)) {
        // One other entry settles the answer, so a large folder is not listed in full; the break
        // still leads to closedir.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            hasEntries = true;
            break;
        }
    }
    closedir(folder);
    return true;
}
