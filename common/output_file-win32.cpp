// Output files on Windows. The temporary file is marked for deletion from
// its creation on, so that however the process ends before the commit (an
// error, Ctrl+C, a closed console, a kill), the system removes it when its
// handle closes; the commit takes the mark back and then moves the file over
// the target with MoveFileExW, which replaces it in one step.
#include <windows.h>

#include <cctype>
#include <string>
#include <string_view>

#include "common/file_failure-win32.h"
#include "common/output_file_platform.h"
#include "common/owned_handle-win32.h"

namespace {

int openedOrError(HANDLE opened, intptr_t& handle) {
    if (opened == INVALID_HANDLE_VALUE) {
        return lastSystemError();
    }
    handle = reinterpret_cast<intptr_t>(opened);
    return 0;
}

int doneOrError(BOOL done) {
    return done ? 0 : lastSystemError();
}

int setDeletion(intptr_t handle, bool deleteIt) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return doneOrError(SetFileInformationByHandle(
        reinterpret_cast<HANDLE>(handle), FileDispositionInfo, &disposition, sizeof disposition));
}

}  // namespace

// The system's device names, which name no file in any folder.
bool namesDevice(const char* path) {
    const std::string_view name = path;
    if (name.starts_with("\\\\.\\")) {
        return true;
    }
    std::string upper;
    for (const char letter : name) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    }
    if (upper == "CON" || upper == "NUL" || upper == "PRN" || upper == "AUX" ||
        upper == "CONOUT$") {
        return true;
    }
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// CON stays a device, written by its name.
bool reachesStandardOutput(const char*, intptr_t&) {
    return false;
}

// An existing path is followed through its links to its final name; a path
// that does not exist stays as it is.
int findOutputTarget(const NativePath& path, OutputTarget& target) {
    target.path = path;
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A loop of links names no file, and replacing one of them would
        // break it.
        return GetLastError() == ERROR_CANT_RESOLVE_FILENAME ? ELOOP : 0;
    }
    const OwnedHandle owned(handle);
    target.exists = true;
    target.isFolder = isFolder(path);
    target.identity = identityOfHandle(reinterpret_cast<intptr_t>(handle));
    target.isRegularFile = target.identity.known;
    wchar_t final[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(handle, final, MAX_PATH * 4, 0);
    if (length != 0 && length < MAX_PATH * 4) {
        target.path.assign(final, length);
    }
    return 0;
}

int openForWriting(const NativePath& path, bool create, intptr_t& handle) {
    return openedOrError(
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    create ? CREATE_ALWAYS : TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
        handle);
}

int createNewFile(const NativePath& path, intptr_t& handle) {
    return openedOrError(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr),
                         handle);
}

// Windows counts a name's length in UTF-16 units.
size_t longestName(const NativePath&) {
    return 255;
}

uint64_t processNumber() {
    return GetCurrentProcessId();
}

int markForRemoval(OutputFile& output) {
    return setDeletion(output.handle, true);
}

int keepWhenClosed(OutputFile& output) {
    return setDeletion(output.handle, false);
}

// The closed handle took its mark with it.
void unmarkForRemoval(OutputFile&) {}

// Windows has no permission bits to carry over: the new file's access comes
// from its folder, as a new file's does.
int keepOldFileTraits(intptr_t, const OutputTarget&) {
    return 0;
}

int writeHandle(intptr_t handle, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle), bytes, piece, &written, nullptr)) {
            return lastSystemError();
        }
        if (written == 0) {
            return ENOSPC;
        }
        bytes += written;
        size -= written;
    }
    return 0;
}

int flushHandle(intptr_t handle) {
    return doneOrError(FlushFileBuffers(reinterpret_cast<HANDLE>(handle)));
}

int closeHandle(intptr_t handle) {
    return doneOrError(CloseHandle(reinterpret_cast<HANDLE>(handle)));
}

int replaceFile(const NativePath& from, const NativePath& to) {
    return doneOrError(
        MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

void removeFile(const NativePath& path) {
    DeleteFileW(path.c_str());
}
