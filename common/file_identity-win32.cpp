// File identity on Windows: the volume's serial number and the file index.
// The C runtime's stat gives every file inode 0, so the system is asked
// directly, through handles; the path is opened only to ask, without access
// to its contents and without cutting it. Devices (CON, NUL) and pipes are
// never the input.
#include <io.h>
#include <windows.h>

#include "common/owned_handle-win32.h"
#include "file_identity.h"

namespace {

FileIdentity identityOfWindowsHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {};
    }
    FileIdentity identity;
    identity.known = true;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
    return identity;
}

}  // namespace

FileIdentity identityOfHandle(intptr_t handle) {
    return identityOfWindowsHandle(reinterpret_cast<HANDLE>(handle));
}

FileIdentity identityOf(std::FILE* opened) {
    return identityOfHandle(_get_osfhandle(_fileno(opened)));
}

FileIdentity identityOfPath(const char* path) {
    const HANDLE handle =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    const OwnedHandle owned(handle);
    return identityOfWindowsHandle(handle);
}
