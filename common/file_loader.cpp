#include "file_loader.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

#include "common/file_handle.h"
#include "common/file_identity.h"
#include "common/file_length.h"
#include "common/file_mapping.h"

namespace {

// The steps before the bytes are read: opens `path`, refuses it when
// `output` (may be null) names the same existing file, and measures
// it. On Loaded, `file` is open at byte `skip` and `length` bytes follow.
// The C library's calls set errno on every system.
LoadResult openForLoading(const char* path, int64_t skip, const char* output, FileHandle& file,
                          int32_t& length, FileIdentity& identity, FileFailure& failure) {
    FileHandle opened(openForReading(path));
    if (!opened) {
        const int error = errno;
        failure = failureToOpen(nativePath(path), error);
        return LoadResult::CantOpen;
    }
    identity = identityOf(opened.get());
    if (output != nullptr && isSameFile(identity, identityOfPath(output))) {
        return LoadResult::SameAsOutput;
    }
    if (isDirectory(opened.get())) {
        failure = {FailureCause::System, EISDIR};
        return LoadResult::IsDirectory;
    }
    const int64_t fileLength = measureFileLength(opened.get());
    if (fileLength < 0) {
        failure = {FailureCause::System, errno};
        return LoadResult::CantMeasure;
    }
    if (fileLength <= skip) {
        return LoadResult::NothingToLoad;
    }
    if (fileLength - skip > INT32_MAX) {
        return LoadResult::TooLarge;
    }
    if (!seekFromStart(opened.get(), skip)) {
        failure = {FailureCause::System, errno};
        return LoadResult::CantMeasure;
    }
    file = std::move(opened);
    length = static_cast<int32_t>(fileLength - skip);
    return LoadResult::Loaded;
}

// Allocates `length` bytes and reads them from `file`, which is open where
// they start.
LoadResult readOpened(std::FILE* file, int32_t length, LoadedBytes& loaded) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!bytes) {
        loaded.failure = {FailureCause::System, ENOMEM};
        return LoadResult::OutOfMemory;
    }
    const auto size = static_cast<size_t>(length);
    if (std::fread(bytes.get(), 1, size, file) != size) {
        // A file that ended early (it shrank) gives no error number.
        if (std::ferror(file)) {
            loaded.failure = {FailureCause::System, errno};
        }
        return LoadResult::ShortRead;
    }
    loaded.bytes = std::move(bytes);
    loaded.length = length;
    return LoadResult::Loaded;
}

}  // namespace

LoadResult loadFile(const char* path, int64_t skip, const char* output, LoadedBytes& loaded) {
    FileHandle file;
    int32_t length = 0;
    if (const LoadResult opened =
            openForLoading(path, skip, output, file, length, loaded.identity, loaded.failure);
        opened != LoadResult::Loaded) {
        return opened;
    }
    return readOpened(file.get(), length, loaded);
}

ViewedBytes::~ViewedBytes() {
    if (mapping.length > 0) {
        unmapFileBytes(mapping);
    }
}

bool viewIsWhole(const ViewedBytes& viewed) {
    return mappingIsWhole(viewed.mapping);
}

LoadResult viewFile(const char* path, int64_t skip, const char* output, ViewedBytes& viewed) {
    FileHandle file;
    int32_t length = 0;
    if (const LoadResult opened =
            openForLoading(path, skip, output, file, length, viewed.identity, viewed.failure);
        opened != LoadResult::Loaded) {
        return opened;
    }
    if (const uint8_t* mapped = mapFileBytes(file.get(), skip, length, viewed.mapping);
        mapped != nullptr) {
        viewed.bytes = mapped;
        viewed.length = length;
        return LoadResult::Loaded;
    }
    LoadedBytes read;
    const LoadResult result = readOpened(file.get(), length, read);
    if (result == LoadResult::Loaded) {
        viewed.read = std::move(read.bytes);
        viewed.bytes = viewed.read.get();
        viewed.length = length;
    }
    viewed.failure = read.failure;
    return result;
}
