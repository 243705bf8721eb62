// File identity on Windows: the volume's serial number and the file index.
// The C runtime's stat gives every file inode 0, so the system is asked
// directly, through handles; the path is opened only to ask, without access
// to its contents and without cutting it.
#include <io.h>
#include <windows.h>

#include <memory>

#include "file_identity.h"

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// A regular file's identity; false for devices, pipes and directories.
bool regularFileInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

bool isSameRegularFile(std::FILE* opened, const char* path) {
    BY_HANDLE_FILE_INFORMATION openedInformation{};
    const auto openedHandle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(opened)));
    if (!regularFileInformation(openedHandle, openedInformation)) {
        return false;
    }
    const HANDLE pathHandle =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (pathHandle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const OwnedHandle owned(pathHandle);
    BY_HANDLE_FILE_INFORMATION pathInformation{};
    return regularFileInformation(pathHandle, pathInformation) &&
           openedInformation.dwVolumeSerialNumber == pathInformation.dwVolumeSerialNumber &&
           openedInformation.nFileIndexHigh == pathInformation.nFileIndexHigh &&
           openedInformation.nFileIndexLow == pathInformation.nFileIndexLow;
}
