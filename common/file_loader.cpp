/*
 * The loaders share one path. openForLoading opens the file, checks and measures it, and leaves it
 * at the first wanted byte; readOpened then copies the bytes into memory that the caller's struct
 * takes over. viewFile tries a mapping between these two steps and falls back to reading. The file
 * handle is local to each call, while the result owns the bytes or the mapping. The RIFF/WAVE test
 * stands apart and reads its few bytes itself.
 */
#include "file_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "common/file_handle.h"
#include "common/file_identity.h"
#include "common/file_length.h"
#include "common/file_mapping.h"

namespace {

// The steps before the bytes are read: opens `path`, refuses it when
// `output` (may be null) names the same existing file, and measures it,
// refusing it when nothing follows byte `skip` or more than `mostBytes` do.
// On Loaded, `file` is open at byte `skip` and `length` bytes follow.
// The C library's calls set errno on every system.
LoadResult openForLoading(const char* path, int64_t skip, int64_t mostBytes, const char* output,
                          FileHandle& file, int64_t& length, FileIdentity& identity,
                          FileFailure& failure) {
    FileHandle opened(openForReading(path));
    if (!opened) {
        // Copied first, as building the native path may itself change errno.
        const int error = errno;
        failure = failureToOpen(nativePath(path), error);
        return LoadResult::CantOpen;
    }
    identity = identityOf(opened.get());
    // Identities are compared, not path texts, so another spelling of the same path is still
    // caught.
    if (output != nullptr && isSameFile(identity, identityOfPath(output))) {
        return LoadResult::SameAsOutput;
    }
    // Asked before measuring, since a directory's length could pass for a real one.
    if (isDirectory(opened.get())) {
        failure = {FailureCause::System, EISDIR};
        return LoadResult::IsDirectory;
    }
    const int64_t fileLength = measureFileLength(opened.get());
    if (fileLength < 0) {
        failure = {FailureCause::System, errno};
        return LoadResult::CantMeasure;
    }
    // With `skip` 44, a file of 44 bytes is refused and one of 45 gives a length of 1.
    if (fileLength <= skip) {
        return LoadResult::NothingToLoad;
    }
    // Subtracting cannot overflow here, while `skip + mostBytes` could for a limit near INT64_MAX.
    if (fileLength - skip > mostBytes) {
        return LoadResult::TooLarge;
    }
    // Measuring left the position at the end, where a read would return nothing.
    if (!seekFromStart(opened.get(), skip)) {
        failure = {FailureCause::System, errno};
        return LoadResult::CantMeasure;
    }
    file = std::move(opened);
    length = fileLength - skip;
    return LoadResult::Loaded;
}

// Allocates `length` bytes and reads them from `file`, which is open where
// they start.
LoadResult readOpened(std::FILE* file, int64_t length, std::unique_ptr<uint8_t[]>& read,
                      FileFailure& failure) {
    // Matters where size_t has 32 bits: the cast below would cut a length of 4294967297 to 1.
    if (static_cast<uint64_t>(length) > SIZE_MAX) {
        failure = {FailureCause::System, ENOMEM};
        return LoadResult::OutOfMemory;
    }
    const auto size = static_cast<size_t>(length);
    // The nothrow form returns null, so a lack of memory becomes a result instead of an exception.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes) {
        failure = {FailureCause::System, ENOMEM};
        return LoadResult::OutOfMemory;
    }
    if (std::fread(bytes.get(), 1, size, file) != size) {
        // A file that ended early (it shrank) gives no error number.
        if (std::ferror(file)) {
            failure = {FailureCause::System, errno};
        }
        return LoadResult::ShortRead;
    }
    read = std::move(bytes);
    return LoadResult::Loaded;
}

}  // namespace

LoadResult loadFile(const char* path, int64_t skip, const char* output, LoadedBytes& loaded) {
    FileHandle file;
    int64_t length = 0;
    if (const LoadResult opened = openForLoading(path, skip, INT32_MAX, output, file, length,
                                                 loaded.identity, loaded.failure);
        opened != LoadResult::Loaded) {
        return opened;
    }
    const LoadResult result = readOpened(file.get(), length, loaded.bytes, loaded.failure);
    if (result == LoadResult::Loaded) {
        // The cast loses nothing, as openForLoading refused more than INT32_MAX bytes.
        loaded.length = static_cast<int32_t>(length);
    }
    return result;
}

LoadResult loadFileStart(const char* path, int32_t count, LoadedBytes& loaded) {
    FileHandle file;
    int64_t length = 0;
    if (const LoadResult opened = openForLoading(path, 0, INT64_MAX, nullptr, file, length,
                                                 loaded.identity, loaded.failure);
        opened != LoadResult::Loaded) {
        return opened;
    }
    // For a `count` of 4096, a file of 100 bytes gives 100 and a huge one 4096, so the length fits
    // 32 bits again.
    length = std::min<int64_t>(length, count);
    const LoadResult result = readOpened(file.get(), length, loaded.bytes, loaded.failure);
    if (result == LoadResult::Loaded) {
        loaded.length = static_cast<int32_t>(length);
    }
    return result;
}

ViewedBytes::~ViewedBytes() {
    // Unmapping without a mapping would do harm: on Linux it drops the guard and the signal action
    // that another live view depends on. Bytes that were read are freed by their own pointer.
    if (mapping.length > 0) {
        unmapFileBytes(mapping);
    }
}

bool viewIsWhole(const ViewedBytes& viewed) {
    return mappingIsWhole(viewed.mapping);
}

LoadResult viewFile(const char* path, int64_t mostBytes, const char* output, ViewedBytes& viewed) {
    FileHandle file;
    int64_t length = 0;
    if (const LoadResult opened = openForLoading(path, 0, mostBytes, output, file, length,
                                                 viewed.identity, viewed.failure);
        opened != LoadResult::Loaded) {
        return opened;
    }
    // Null is no failure, only the sign to read instead; the file still stands at its first byte
    // for that. A mapping stays valid after the file is closed.
    if (const uint8_t* mapped = mapFileBytes(file.get(), 0, length, viewed.mapping);
        mapped != nullptr) {
        viewed.bytes = mapped;
        viewed.length = length;
        return LoadResult::Loaded;
    }
    const LoadResult result = readOpened(file.get(), length, viewed.read, viewed.failure);
    if (result == LoadResult::Loaded) {
        viewed.bytes = viewed.read.get();
        viewed.length = length;
    }
    return result;
}

bool startsAsRiffWave(const uint8_t* bytes, size_t length) {
    // The length is tested first, so that no comparison runs past the end. Bytes 4 to 7, the RIFF
    // length, are not checked.
    return length >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 &&
           std::memcmp(bytes + 8, "WAVE", 4) == 0;
}

bool isRiffWaveFile(const char* path) {
    FileHandle file(openForReading(path));
    if (!file || isDirectory(file.get())) {
        return false;
    }
    uint8_t start[12];
    const size_t read = std::fread(start, 1, sizeof start, file.get());
    // A file under 12 bytes gives a smaller `read` and is refused before the unfilled part of
    // `start` is looked at.
    return startsAsRiffWave(start, read);
}
