// The output file's decisions, the same on every system: what is written
// directly, what is replaced, and what is refused; how the temporary file is
// named; and the order of its steps, with the signals held back where a
// signal could leave the temporary file behind.
#include "output_file.h"

#include <cerrno>
#include <chrono>
#include <utility>

#include "common/output_file_platform.h"
#include "common/signals.h"
#include "common/test_seam.h"

namespace {

OutputResult refuse(OutputFile& output, FileFailure failure) {
    output.failure = failure;
    return OutputResult::CantOpen;
}

bool failed(OutputFile& output, int error) {
    output.failure = {FailureCause::System, error};
    return false;
}

// Opens `path` itself, as a plain program would; it is checked against the
// input once open, when the name can no longer change what it reaches.
OutputResult openDirectly(const NativePath& path, bool create, const FileIdentity& input,
                          OutputFile& output) {
    if (const int error = openForWriting(path, create, output.handle); error != 0) {
        return refuse(output, failureToOpen(path, error));
    }
    output.kind = OutputKind::Direct;
    return isSameFile(identityOfHandle(output.handle), input) ? OutputResult::IsInput
                                                              : OutputResult::Opened;
}

// ".NAME." in the folder of `target`: the six letters of a temporary file's
// name follow. A NAME too long for them is shortened, at the start of a
// character, so that a file left behind still says whose it was.
NativePath temporaryPrefix(const NativePath& target) {
    const NativePath folder = folderPart(target);
    NativePath name = namePart(target);
    constexpr size_t kAdded = 8;  // the two dots and the six letters
    const size_t longest = longestName(folder);
    if (longest > kAdded && name.size() > longest - kAdded) {
        size_t kept = longest - kAdded;
        while (kept > 0 && continuesCharacter(name[kept])) {
            --kept;
        }
        name.resize(kept);
    }
    NativePath prefix = folder;
    prefix += NativeChar{'.'};
    prefix += name;
    prefix += NativeChar{'.'};
    return prefix;
}

// Creates ".NAME.XXXXXX" beside `target`, with other letters while the name
// is taken.
int createTemporary(const NativePath& target, NativePath& temporary, intptr_t& handle) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr uint64_t kLetterCount = sizeof kLetters - 1;
    const NativePath prefix = temporaryPrefix(target);
    // Unsigned: the mix wraps.
    uint64_t mix =
        processNumber() * 2654435761u ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        mix = mix * 6364136223846793005u + 1442695040888963407u;
        temporary = prefix;
        uint64_t bits = mix >> 16;
        for (int letter = 0; letter < 6; ++letter) {
            temporary += static_cast<NativeChar>(kLetters[bits % kLetterCount]);
            bits /= kLetterCount;
        }
        error = createNewFile(temporary, handle);
    }
    return error;
}

// The temporary file beside an existing or new regular file, marked for
// removal when the process ends before the commit. A signal waits from its
// creation until it is marked.
OutputResult openTemporary(const OutputTarget& target, OutputFile& output) {
    const SignalBlock block;
    NativePath temporary;
    intptr_t handle = -1;
    if (const int error = createTemporary(target.path, temporary, handle); error != 0) {
        // A file written in place could be left cut by a full disk or a
        // signal, so a folder that takes no new file refuses its old files
        // too.
        if (error == EACCES || error == EPERM || error == EROFS) {
            return refuse(output, {target.exists ? FailureCause::FolderKeepsOldFile
                                                 : FailureCause::FolderNotWritable,
                                   error});
        }
        return refuse(output, failureToOpen(temporary, error));
    }
    output.kind = OutputKind::Replaced;
    output.handle = handle;
    output.targetPath = target.path;
    output.temporaryPath = std::move(temporary);
    waitAtTestSeam();
    if (const int error = markForRemoval(output); error != 0) {
        return refuse(output, {FailureCause::System, error});
    }
    if (target.exists) {
        if (const int error = keepOldFileTraits(output.handle, target); error != 0) {
            return refuse(output, {FailureCause::OtherOwner, error});
        }
    }
    return OutputResult::Opened;
}

// Closes and removes the temporary file, and takes its mark back.
void discardTemporary(OutputFile& output) {
    const SignalBlock block;
    if (output.handle != -1) {
        closeHandle(std::exchange(output.handle, -1));
    }
    removeFile(output.temporaryPath);
    unmarkForRemoval(output);
    output.temporaryPath.clear();
}

}  // namespace

bool outputIsStandardOutput(const char* path) {
    intptr_t handle = -1;
    return reachesStandardOutput(path, handle);
}

OutputResult openOutputFile(const char* path, const FileIdentity& input, OutputFile& output) {
    waitAtTestSeam();
    if (*path == '\0') {
        return refuse(output, {FailureCause::System, ENOENT});
    }
    if (reachesStandardOutput(path, output.handle)) {
        output.kind = OutputKind::StandardOutput;
        return isSameFile(identityOfHandle(output.handle), input) ? OutputResult::IsInput
                                                                  : OutputResult::Opened;
    }
    const NativePath named = nativePath(path);
    if (namesDevice(path)) {
        return openDirectly(named, true, input, output);
    }
    OutputTarget target;
    if (const int error = findOutputTarget(named, target); error != 0) {
        return refuse(output, failureToOpen(named, error));
    }
    if (target.isFolder) {
        return refuse(output, {FailureCause::System, EISDIR});
    }
    if (target.exists && !target.isRegularFile) {
        return openDirectly(named, true, input, output);
    }
    if (isSameFile(target.identity, input)) {
        return OutputResult::IsInput;
    }
    if (target.exists && target.writeRefusal != 0) {
        return refuse(output, {FailureCause::System, target.writeRefusal});
    }
    return openTemporary(target, output);
}

bool writeOutputFile(OutputFile& output, const uint8_t* bytes, size_t size) {
    if (const int error = writeHandle(output.handle, bytes, size); error != 0) {
        return failed(output, error);
    }
    return true;
}

bool commitOutputFile(OutputFile& output) {
    if (output.kind == OutputKind::StandardOutput) {
        output.handle = -1;
        return true;
    }
    if (output.kind == OutputKind::Direct) {
        const int error = closeHandle(std::exchange(output.handle, -1));
        return error == 0 || failed(output, error);
    }
    int error = flushHandle(output.handle);
    // From the file's last mark to the rename, a signal waits: the file is
    // then either in place or removed.
    const SignalBlock block;
    if (error == 0) {
        error = keepWhenClosed(output);
    }
    if (error == 0) {
        error = closeHandle(std::exchange(output.handle, -1));
        waitAtTestSeam();
    }
    if (error == 0) {
        error = replaceFile(output.temporaryPath, output.targetPath);
    }
    if (error != 0) {
        discardTemporary(output);
        return failed(output, error);
    }
    unmarkForRemoval(output);
    output.temporaryPath.clear();
    return true;
}

OutputFile::~OutputFile() {
    if (!temporaryPath.empty()) {
        discardTemporary(*this);
    } else if (handle != -1 && kind != OutputKind::StandardOutput) {
        closeHandle(handle);
    }
}
