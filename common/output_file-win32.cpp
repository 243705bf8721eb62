// Output files on Windows. The temporary file is marked for deletion from
// its creation on, so that however the process ends before the commit (an
// error, Ctrl+C, a closed console, a kill), the system removes it when its
// handle closes; the commit takes the mark back and then moves the file over
// the target with MoveFileExW, which replaces it in one step.
#include <windows.h>

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "common/output_file.h"
#include "common/test_seam.h"

namespace {

// The system's device names, which name no file in any folder.
bool namesDevice(std::string_view path) {
    if (path.starts_with("\\\\.\\")) {
        return true;
    }
    std::string upper;
    for (const char letter : path) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    }
    if (upper == "CON" || upper == "NUL" || upper == "PRN" || upper == "AUX" ||
        upper == "CONOUT$") {
        return true;
    }
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

std::wstring widen(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// What an existing path ends at, through links, with its identity; the path
// itself when it does not exist. `isFile` tells whether it is a file on a disk.
std::wstring finalPath(const std::wstring& path, bool& exists, bool& isFile,
                       FileIdentity& identity) {
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    exists = handle != INVALID_HANDLE_VALUE;
    isFile = false;
    if (!exists) {
        return path;
    }
    const std::unique_ptr<void, HandleCloser> owned(handle);
    identity = identityOfHandle(reinterpret_cast<intptr_t>(handle));
    isFile = identity.known;
    wchar_t final[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(handle, final, MAX_PATH * 4, 0);
    if (length == 0 || length >= MAX_PATH * 4) {
        return path;
    }
    return std::wstring(final, length);
}

bool markForDeletion(HANDLE handle, bool deleteIt) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

OutputResult openDirectly(const wchar_t* path, DWORD creation, const FileIdentity& input,
                          OutputFile& output) {
    const HANDLE handle = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, creation,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return OutputResult::CantOpen;
    }
    output.handle = reinterpret_cast<intptr_t>(handle);
    return isSameFile(identityOfHandle(output.handle), input) ? OutputResult::IsInput
                                                              : OutputResult::Opened;
}

HANDLE createTemporary(const std::wstring& target, std::wstring& temporary) {
    const size_t slash = target.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
    static constexpr wchar_t kLetters[] =
        L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Unsigned: the mix wraps.
    uint64_t mix = uint64_t{GetCurrentProcessId()} * 2654435761u ^ GetTickCount64();
    for (int attempt = 0; attempt < 100; ++attempt) {
        mix = mix * 6364136223846793005u + 1442695040888963407u;
        std::wstring suffix(6, L'a');
        uint64_t bits = mix >> 16;
        for (wchar_t& letter : suffix) {
            letter = kLetters[bits % (sizeof kLetters / sizeof kLetters[0] - 1)];
            bits /= sizeof kLetters / sizeof kLetters[0] - 1;
        }
        temporary = folder + L"." + name + L"." + suffix;
        const HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return handle;
        }
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

OutputResult openOutputFile(const char* path, const FileIdentity& input, OutputFile& output) {
    waitAtTestSeam();
    if (*path == '\0') {
        return OutputResult::CantOpen;
    }
    const std::wstring wide = widen(path);
    if (namesDevice(path)) {
        return openDirectly(wide.c_str(), CREATE_ALWAYS, input, output);
    }
    bool exists = false;
    bool isFile = false;
    FileIdentity identity;
    const std::wstring target = finalPath(wide, exists, isFile, identity);
    if (exists && !isFile) {
        return openDirectly(wide.c_str(), CREATE_ALWAYS, input, output);
    }
    if (isSameFile(identity, input)) {
        return OutputResult::IsInput;
    }
    std::wstring temporary;
    const HANDLE handle = createTemporary(target, temporary);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder that takes no new file, holding a file that may be
        // written: written in place, as a plain program would.
        if (exists && GetLastError() == ERROR_ACCESS_DENIED) {
            return openDirectly(target.c_str(), TRUNCATE_EXISTING, input, output);
        }
        return OutputResult::CantOpen;
    }
    output.handle = reinterpret_cast<intptr_t>(handle);
    output.targetPath = target;
    output.temporaryPath = std::move(temporary);
    if (!markForDeletion(handle, true)) {
        return OutputResult::CantOpen;
    }
    waitAtTestSeam();
    return OutputResult::Opened;
}

bool writeOutputFile(OutputFile& output, const uint8_t* bytes, size_t size) {
    const auto handle = reinterpret_cast<HANDLE>(output.handle);
    while (size > 0) {
        const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, piece, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool commitOutputFile(OutputFile& output) {
    const auto handle = reinterpret_cast<HANDLE>(output.handle);
    output.handle = -1;
    if (output.temporaryPath.empty()) {
        return CloseHandle(handle) != 0;
    }
    const bool kept = FlushFileBuffers(handle) != 0 && markForDeletion(handle, false);
    if (!kept) {
        markForDeletion(handle, true);
    }
    if (CloseHandle(handle) == 0 || !kept ||
        MoveFileExW(output.temporaryPath.c_str(), output.targetPath.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return false;
    }
    output.temporaryPath.clear();
    return true;
}

OutputFile::~OutputFile() {
    if (handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
    if (!temporaryPath.empty()) {
        DeleteFileW(temporaryPath.c_str());
    }
}
