// Output files on POSIX systems: rename() swaps the temporary file over the
// target in one step, and the signal handler removes a temporary file that a
// signal would leave behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "common/output_file_platform.h"
#include "common/signals.h"

namespace {

int openedOrError(int descriptor, intptr_t& handle) {
    if (descriptor < 0) {
        return errno;
    }
    handle = descriptor;
    return 0;
}

// The file a chain of symbolic links ends at, whether it exists or not, so
// that writing through a link updates its target.
std::string followLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            break;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof link) {
            break;
        }
        const std::string target(link, static_cast<size_t>(length));
        path = target.front() == '/' ? target : folderPart(path) + target;
    }
    return path;
}

}  // namespace

bool namesDevice(const char* path) {
    const std::string_view name = path;
    return name == "/dev/stdout" || name == "/dev/stderr" || name.starts_with("/dev/fd/") ||
           name.starts_with("/proc/self/fd/");
}

bool reachesStandardOutput(const char* path, intptr_t& handle) {
    struct stat output {};
    struct stat named {};
    if (fstat(STDOUT_FILENO, &output) != 0 ||
        !(S_ISREG(output.st_mode) || S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode)) ||
        stat(path, &named) != 0 || named.st_dev != output.st_dev || named.st_ino != output.st_ino) {
        return false;
    }
    handle = STDOUT_FILENO;
    return true;
}

int findOutputTarget(const NativePath& path, OutputTarget& target) {
    target.path = followLinks(path);
    struct stat status {};
    target.exists = stat(target.path.c_str(), &status) == 0;
    if (!target.exists) {
        // A loop of links names no file, and replacing one of them would
        // break it.
        return errno == ELOOP ? ELOOP : 0;
    }
    target.isFolder = S_ISDIR(status.st_mode);
    target.isRegularFile = S_ISREG(status.st_mode);
    target.identity = identityOfPath(target.path.c_str());
    target.permissions = static_cast<uint32_t>(status.st_mode & 07777);
    target.owner = status.st_uid;
    target.group = status.st_gid;
    if (access(target.path.c_str(), W_OK) != 0) {
        target.writeRefusal = errno;
    }
    return 0;
}

int openForWriting(const NativePath& path, bool create, intptr_t& handle) {
    const int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (create ? O_CREAT : 0);
    return openedOrError(open(path.c_str(), flags, 0666), handle);
}

int createNewFile(const NativePath& path, intptr_t& handle) {
    return openedOrError(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), handle);
}

size_t longestName(const NativePath& folder) {
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
}

uint64_t processNumber() {
    return static_cast<uint64_t>(getpid());
}

int markForRemoval(OutputFile& output) {
    removeOnSignal(output.temporaryPath.c_str());
    return 0;
}

// The signal handler's mark stays until the file is renamed.
int keepWhenClosed(OutputFile&) {
    return 0;
}

void unmarkForRemoval(OutputFile&) {
    removeOnSignal(nullptr);
}

// The owner and group are given only where they differ, so that a file
// system that reports the user's own for every file (vfat, some network
// mounts) does not refuse it. The permission bits come without setuid,
// setgid and sticky: another user's file made setuid is never handed over
// as a file of the process's owner, with contents the process chose.
int keepOldFileTraits(intptr_t handle, const OutputTarget& old) {
    const auto descriptor = static_cast<int>(handle);
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return errno;
    }
    if ((status.st_uid != old.owner || status.st_gid != old.group) &&
        fchown(descriptor, old.owner, old.group) != 0) {
        return errno;
    }
    fchmod(descriptor, static_cast<mode_t>(old.permissions & 0777));
    return 0;
}

int writeHandle(intptr_t handle, const uint8_t* bytes, size_t size) {
    const auto descriptor = static_cast<int>(handle);
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        // Nothing taken and no error: no room for a byte more.
        if (written == 0) {
            return ENOSPC;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int flushHandle(intptr_t handle) {
    return fsync(static_cast<int>(handle)) == 0 ? 0 : errno;
}

int closeHandle(intptr_t handle) {
    return close(static_cast<int>(handle)) == 0 ? 0 : errno;
}

int replaceFile(const NativePath& from, const NativePath& to) {
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void removeFile(const NativePath& path) {
    unlink(path.c_str());
}
