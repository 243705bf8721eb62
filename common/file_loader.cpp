#include "file_loader.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#endif

#include "common/file_handle.h"
#include "common/file_identity.h"
#include "common/file_length.h"

namespace {

// The steps before the bytes are read: opens `path`, refuses it when
// `output` (may be null) names the same existing regular file, and measures
// it. On Loaded, `file` is open at byte `skip` and `length` bytes follow.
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

// Allocates `length` bytes and reads them from `file`, which is open where
// they start.
LoadResult readOpened(std::FILE* file, int32_t length, LoadedBytes& loaded) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!bytes) {
        return LoadResult::OutOfMemory;
    }
    const auto size = static_cast<size_t>(length);
    if (std::fread(bytes.get(), 1, size, file) != size) {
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
    if (const LoadResult opened = openForLoading(path, skip, output, file, length);
        opened != LoadResult::Loaded) {
        return opened;
    }
    return readOpened(file.get(), length, loaded);
}

#if defined(__linux__) && defined(MADV_POPULATE_READ)

namespace {

// The mapped view at most one at a time is guarded by: its bounds (0 when
// there is none) and whether a bus error inside it was turned into zeros.
// Plain lock-free atomics, as the signal handler reads them.
std::atomic<uintptr_t> guardedStart{0};
std::atomic<uintptr_t> guardedEnd{0};
std::atomic<uintptr_t> guardedPage{0};
std::atomic<bool> guardTripped{false};
struct sigaction busActionBefore {};

// A bus error inside the guarded mapping means its file shrank: from the
// failing page on the mapping becomes zero pages and the access is retried.
// Any other bus error ends the process as it would have without us.
void onBusError(int signal, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t start = guardedStart.load();
    const uintptr_t end = guardedEnd.load();
    if (start != 0 && address >= start && address < end) {
        const uintptr_t page = address / guardedPage.load() * guardedPage.load();
        if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            guardTripped.store(true);
            return;
        }
    }
    sigaction(signal, &busActionBefore, nullptr);
    raise(signal);
}

// Maps the `length` bytes at `skip` of the open file and brings every page
// in at once, so that no pass over them faults; null where that fails (a
// file that shrank already fails here and is then read, short).
void* mapAndGuard(std::FILE* file, int64_t skip, int32_t length, ViewedBytes& viewed) {
    if (guardedStart.load() != 0) {
        return nullptr;
    }
    const auto page = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
    const int64_t offset = skip % page;
    const auto mappedLength = static_cast<size_t>(offset + length);
    void* mapping = mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE, fileno(file),
                         static_cast<off_t>(skip - offset));
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (madvise(mapping, mappedLength, MADV_POPULATE_READ) != 0 ||
        sigaction(SIGBUS, &action, &busActionBefore) != 0) {
        munmap(mapping, mappedLength);
        return nullptr;
    }
    guardTripped.store(false);
    guardedPage.store(static_cast<uintptr_t>(page));
    guardedEnd.store(reinterpret_cast<uintptr_t>(mapping) + mappedLength);
    guardedStart.store(reinterpret_cast<uintptr_t>(mapping));
    viewed.mapping = mapping;
    viewed.mappedLength = mappedLength;
    return static_cast<uint8_t*>(mapping) + offset;
}

void unmapAndUnguard(ViewedBytes& viewed) {
    guardedStart.store(0);
    guardedEnd.store(0);
    sigaction(SIGBUS, &busActionBefore, nullptr);
    munmap(viewed.mapping, viewed.mappedLength);
}

}  // namespace

bool viewIsWhole(const ViewedBytes& viewed) {
    return viewed.mappedLength == 0 || !guardTripped.load();
}

#else

namespace {

void* mapAndGuard(std::FILE*, int64_t, int32_t, ViewedBytes&) {
    return nullptr;
}

void unmapAndUnguard(ViewedBytes&) {}

}  // namespace

bool viewIsWhole(const ViewedBytes&) {
    return true;
}

#endif

ViewedBytes::~ViewedBytes() {
    if (mappedLength > 0) {
        unmapAndUnguard(*this);
    }
}

LoadResult viewFile(const char* path, int64_t skip, const char* output, ViewedBytes& viewed) {
    FileHandle file;
    int32_t length = 0;
    if (const LoadResult opened = openForLoading(path, skip, output, file, length);
        opened != LoadResult::Loaded) {
        return opened;
    }
    if (const void* mapped = mapAndGuard(file.get(), skip, length, viewed); mapped != nullptr) {
        viewed.bytes = static_cast<const uint8_t*>(mapped);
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
    return result;
}
