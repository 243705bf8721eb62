// Folders on Windows.
#include <windows.h>

#include <cwchar>

#include "common/file_failure-win32.h"
#include "common/folder.h"

bool makeFolder(const NativePath& path, FileFailure& failure) {
    if (CreateDirectoryW(path.c_str(), nullptr) != 0) {
        return true;
    }
    failure = failureToOpen(path, lastSystemError());
    return false;
}

bool readFolderEntries(const NativePath& path, bool& hasEntries, FileFailure& failure) {
    WIN32_FIND_DATAW found;
    // The pattern lists what is inside; the bare path would find the folder itself.
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        failure = failureToOpen(path, lastSystemError());
        return false;
    }
    hasEntries = false;
    // The search has already filled `found` with its first entry, so the test comes before the
    // first FindNextFileW, which would otherwise overwrite that entry unseen.
    do {
        if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0) {
            hasEntries = true;
            break;
        }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return true;
}
