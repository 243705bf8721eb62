// Output files on POSIX systems: the temporary file is replaced by rename(),
// which swaps the name over in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <string_view>

#include "common/output_file.h"
#include "common/signals.h"
#include "common/test_seam.h"

namespace {

// Names that reach an already open descriptor rather than a file.
bool namesDescriptor(std::string_view path) {
    return path == "/dev/stdout" || path == "/dev/stderr" || path.starts_with("/dev/fd/") ||
           path.starts_with("/proc/self/fd/");
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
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
        path = target.front() == '/' ? target : folderOf(path) + "/" + target;
    }
    return path;
}

// Opens the file itself, as a plain program would, unless it is the input.
OutputResult openDirectly(const char* path, int flags, const FileIdentity& input,
                          OutputFile& output) {
    const int descriptor = open(path, flags | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return OutputResult::CantOpen;
    }
    output.handle = descriptor;
    if (isSameFile(identityOfHandle(descriptor), input)) {
        return OutputResult::IsInput;
    }
    return OutputResult::Opened;
}

// Creates ".NAME.XXXXXX" beside `target`, with the usual permission bits.
int createTemporary(const std::string& target, std::string& temporary) {
    const std::string start = folderOf(target) + "/." + target.substr(target.rfind('/') + 1) + ".";
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Unsigned: the mix wraps.
    uint64_t mix =
        static_cast<uint64_t>(getpid()) * 2654435761u ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        mix = mix * 6364136223846793005u + 1442695040888963407u;
        std::string suffix(6, 'a');
        uint64_t bits = mix >> 16;
        for (char& letter : suffix) {
            letter = kLetters[bits % (sizeof kLetters - 1)];
            bits /= sizeof kLetters - 1;
        }
        temporary = start + suffix;
        const int descriptor =
            open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
}

}  // namespace

OutputResult openOutputFile(const char* path, const FileIdentity& input, OutputFile& output) {
    waitAtTestSeam();
    if (*path == '\0') {
        return OutputResult::CantOpen;
    }
    constexpr int kInPlace = O_WRONLY | O_CREAT | O_TRUNC;
    if (namesDescriptor(path)) {
        return openDirectly(path, kInPlace, input, output);
    }
    const std::string target = followLinks(path);
    struct stat status {};
    const bool exists = stat(target.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        return openDirectly(path, kInPlace, input, output);
    }
    if (isSameFile(identityOfPath(target.c_str()), input)) {
        return OutputResult::IsInput;
    }
    // A file that may not be written is not replaced either.
    if (exists && access(target.c_str(), W_OK) != 0) {
        return OutputResult::CantOpen;
    }
    std::string temporary;
    const int descriptor = createTemporary(target, temporary);
    if (descriptor < 0) {
        // A folder that takes no new file, holding a file that may be
        // written: written in place, as a plain program would.
        if (exists && (errno == EACCES || errno == EPERM)) {
            return openDirectly(target.c_str(), O_WRONLY | O_TRUNC, input, output);
        }
        return OutputResult::CantOpen;
    }
    output.handle = descriptor;
    output.targetPath = target;
    output.temporaryPath = std::move(temporary);
    removeOnSignal(output.temporaryPath.c_str());
    if (exists) {
        fchmod(descriptor, status.st_mode & 07777);
    }
    waitAtTestSeam();
    return OutputResult::Opened;
}

bool writeOutputFile(OutputFile& output, const uint8_t* bytes, size_t size) {
    const auto descriptor = static_cast<int>(output.handle);
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool commitOutputFile(OutputFile& output) {
    const auto descriptor = static_cast<int>(output.handle);
    output.handle = -1;
    if (output.temporaryPath.empty()) {
        return close(descriptor) == 0;
    }
    const bool kept = fsync(descriptor) == 0;
    if (close(descriptor) != 0 || !kept ||
        rename(output.temporaryPath.c_str(), output.targetPath.c_str()) != 0) {
        return false;
    }
    removeOnSignal(nullptr);
    output.temporaryPath.clear();
    return true;
}

OutputFile::~OutputFile() {
    if (handle >= 0) {
        close(static_cast<int>(handle));
    }
    if (!temporaryPath.empty()) {
        removeOnSignal(nullptr);
        unlink(temporaryPath.c_str());
    }
}
