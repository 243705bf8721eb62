// Paths as the system names files: bytes on POSIX systems, UTF-16 on
// Windows, where a narrow name in the process's code page cannot spell every
// file. The programs take their paths narrow, from the command line; the
// output file works on them in the system's own form.
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
using NativeChar = wchar_t;
// Windows takes either slash between folders.
inline constexpr NativeChar kFolderSeparators[] = L"\\/";
#else
using NativeChar = char;
inline constexpr NativeChar kFolderSeparators[] = "/";
#endif

using NativePath = std::basic_string<NativeChar>;

NativePath nativePath(const char* path);

// The folder part of `path` with its last separator ("dir/" of "dir/name"),
// empty for a bare name.
inline NativePath folderPart(const NativePath& path) {
    const size_t separator = path.find_last_of(kFolderSeparators);
    return separator == NativePath::npos ? NativePath() : path.substr(0, separator + 1);
}

// The name after the folder part.
inline NativePath namePart(const NativePath& path) {
    return path.substr(folderPart(path).size());
}

// Whether `unit` continues a character begun before it: a UTF-8 byte after
// the first, or the second half of a UTF-16 surrogate pair.
inline bool continuesCharacter(NativeChar unit) {
    const auto value = static_cast<uint32_t>(unit);
    if constexpr (sizeof(NativeChar) == 1) {
        return (value & 0xC0) == 0x80;
    } else {
        return value >= 0xDC00 && value <= 0xDFFF;
    }
}

// Whether `path` names an existing folder ("" is the current one).
bool isFolder(const NativePath& path);
