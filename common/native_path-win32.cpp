// Paths on Windows: the command line's narrow names are in the process's
// code page.
#include <windows.h>

#include "native_path.h"

NativePath nativePath(const char* path) {
    const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

bool isFolder(const NativePath& path) {
    const DWORD attributes = GetFileAttributesW(path.empty() ? L"." : path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
