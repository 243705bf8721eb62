#include "file_loader.h"

#include "common/file_identity.h"
#include "common/file_length.h"

LoadResult openForLoading(const char* path, int64_t skip, const char* output, FileHandle& file,
                          int32_t& length) {
    FileHandle opened(std::fopen(path, "rb"));
    if (!opened) {
        return LoadResult::CantOpen;
    }
    if (output != nullptr && isSameRegularFile(opened.get(), output)) {
        return LoadResult::SameAsOutput;
    }
    if (isDirectory(opened.get())) {
        return LoadResult::IsDirectory;
    }
    const int64_t fileLength = measureFileLength(opened.get());
    if (fileLength < 0) {
        return LoadResult::CantMeasure;
    }
    if (fileLength <= skip) {
        return LoadResult::NothingToLoad;
    }
    if (fileLength - skip > INT32_MAX) {
        return LoadResult::TooLarge;
    }
    if (!seekFromStart(opened.get(), skip)) {
        return LoadResult::CantMeasure;
    }
    file = std::move(opened);
    length = static_cast<int32_t>(fileLength - skip);
    return LoadResult::Loaded;
}

bool readWhole(std::FILE* file, void* into, int32_t length) {
    const auto size = static_cast<size_t>(length);
    return std::fread(into, 1, size, file) == size;
}
