// Huge pages on Linux, through madvise.
#include <sys/mman.h>
#include <unistd.h>

#include "huge_pages.h"

void adviseHugePages(uint8_t* data, int64_t size) {
    constexpr int64_t kHugePage = int64_t{1} << 21;
    if (size >= kHugePage) {
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        // madvise demands a start on a page boundary, so it is rounded down: with 4096-byte pages,
        // 0x12345 becomes 0x12000. The end needs no rounding.
        const uintptr_t start = reinterpret_cast<uintptr_t>(data) / page * page;
        const uintptr_t end = reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(size);
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
}
