// The guarded mapping on Linux, where the populate advice brings a whole
// mapping in with one call.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "file_mapping.h"

namespace {

// The one mapping the guard watches: its bounds (0 when there is none) and
// whether a bus error inside it was turned into zeros. Plain lock-free
// atomics, as the signal handler reads them.
std::atomic<uintptr_t> guardedStart{0};
std::atomic<uintptr_t> guardedEnd{0};
std::atomic<uintptr_t> guardedPage{0};
std::atomic<bool> guardTripped{false};
struct sigaction busActionBefore {};

// A bus error at an address inside the guarded mapping means its file
// shrank: from the failing page on the mapping becomes zero pages and the
// access is retried. A fault anywhere else is not ours: the previous action
// comes back and the handler returns, so that the access faults again under
// it with its own address. A bus error that another process sent has no
// access to retry, so it is raised again under the previous action.
void onBusError(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (info->si_code <= 0) {
        sigaction(signal, &busActionBefore, nullptr);
        raise(signal);
        errno = savedErrno;
        return;
    }
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t start = guardedStart.load();
    const uintptr_t end = guardedEnd.load();
    if (info->si_code == BUS_ADRERR && start != 0 && address >= start && address < end) {
        const uintptr_t page = address / guardedPage.load() * guardedPage.load();
        // mmap is not on POSIX's list of async-signal-safe calls, but on Linux
        // it is a bare system call that takes no lock of the C library, and
        // the fault came from a plain read of the mapping, never from inside
        // the library: replacing the pages here cannot deadlock or tear state.
        if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            guardTripped.store(true);
            errno = savedErrno;
            return;
        }
    }
    sigaction(signal, &busActionBefore, nullptr);
    errno = savedErrno;
}

}  // namespace

const uint8_t* mapFileBytes(std::FILE* file, int64_t offset, int64_t length, FileMapping& mapping) {
    if (guardedStart.load() != 0) {
        return nullptr;
    }
    // The mapping starts at a page boundary; the bytes start `inPage` later.
    const auto page = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
    const int64_t inPage = offset % page;
    if (static_cast<uint64_t>(inPage + length) > SIZE_MAX) {
        return nullptr;
    }
    const auto mappedLength = static_cast<size_t>(inPage + length);
    void* start = mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE, fileno(file),
                       static_cast<off_t>(offset - inPage));
    if (start == MAP_FAILED) {
        return nullptr;
    }
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // A file that shrank already fails the advice, and is then read, short.
    if (madvise(start, mappedLength, MADV_POPULATE_READ) != 0 ||
        sigaction(SIGBUS, &action, &busActionBefore) != 0) {
        munmap(start, mappedLength);
        return nullptr;
    }
    guardTripped.store(false);
    guardedPage.store(static_cast<uintptr_t>(page));
    guardedEnd.store(reinterpret_cast<uintptr_t>(start) + mappedLength);
    guardedStart.store(reinterpret_cast<uintptr_t>(start));
    mapping.start = start;
    mapping.length = mappedLength;
    return static_cast<const uint8_t*>(start) + inPage;
}

void unmapFileBytes(FileMapping& mapping) {
    guardedStart.store(0);
    guardedEnd.store(0);
    sigaction(SIGBUS, &busActionBefore, nullptr);
    munmap(mapping.start, mapping.length);
    mapping = FileMapping{};
}

bool mappingIsWhole(const FileMapping& mapping) {
    return mapping.length == 0 || !guardTripped.load();
}
