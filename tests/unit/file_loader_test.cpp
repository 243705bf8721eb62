#include "common/file_loader.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::string tempPath(const char* name) {
    return testing::TempDir() + name;
}

std::vector<uint8_t> randomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> viewedBytes(const ViewedBytes& viewed) {
    return {viewed.bytes, viewed.bytes + viewed.length};
}

}  // namespace

// The load takes the bytes after its first `skip`, the view every byte up to
// a limit; both refuse the same files for the same reasons, and give the
// file's own bytes. Large files are mapped where the system can.
TEST(FileLoader, ViewGivesWhatTheLoadGives) {
    const std::string file = tempPath("view.bin");
    const std::string empty = tempPath("view-empty.bin");
    const std::string skipOnly = tempPath("view-skip-only.bin");
    const std::vector<uint8_t> fileBytes = randomBytes(3 << 20, 1);
    const std::vector<uint8_t> skipOnlyBytes = randomBytes(128, 2);
    writeFile(file, fileBytes);
    writeFile(empty, {});
    writeFile(skipOnly, skipOnlyBytes);
    const std::string missing = tempPath("view-missing.bin");
    const std::string folder = testing::TempDir();
    constexpr int64_t kNoLimit = INT64_MAX;
    struct Case {
        std::string path;
        int64_t skip;
        int64_t mostBytes;
        const char* output;
        LoadResult loadResult;
        LoadResult viewResult;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {file, 0, kNoLimit, nullptr, LoadResult::Loaded, LoadResult::Loaded, fileBytes},
        {file, 128, 3 << 20, nullptr, LoadResult::Loaded, LoadResult::Loaded, fileBytes},
        {file, 5000, (3 << 20) - 1, nullptr, LoadResult::Loaded, LoadResult::TooLarge, fileBytes},
        {file, (3 << 20) - 1, kNoLimit, nullptr, LoadResult::Loaded, LoadResult::Loaded, fileBytes},
        {file, 3 << 20, kNoLimit, nullptr, LoadResult::NothingToLoad, LoadResult::Loaded,
         fileBytes},
        {file, 128, kNoLimit, file.c_str(), LoadResult::SameAsOutput, LoadResult::SameAsOutput,
         fileBytes},
        {empty, 0, kNoLimit, nullptr, LoadResult::NothingToLoad, LoadResult::NothingToLoad, {}},
        {skipOnly, 128, 128, nullptr, LoadResult::NothingToLoad, LoadResult::Loaded, skipOnlyBytes},
        {skipOnly, 127, 127, nullptr, LoadResult::Loaded, LoadResult::TooLarge, skipOnlyBytes},
        {missing, 0, kNoLimit, nullptr, LoadResult::CantOpen, LoadResult::CantOpen, {}},
        {folder, 0, kNoLimit, nullptr, LoadResult::IsDirectory, LoadResult::IsDirectory, {}},
    };
    for (const Case& c : cases) {
        LoadedBytes loaded;
        ViewedBytes viewed;
        ASSERT_EQ(loadFile(c.path.c_str(), c.skip, c.output, loaded), c.loadResult)
            << c.path << " from " << c.skip;
        ASSERT_EQ(viewFile(c.path.c_str(), c.mostBytes, c.output, viewed), c.viewResult)
            << c.path << " up to " << c.mostBytes;
        if (c.loadResult == LoadResult::Loaded) {
            EXPECT_EQ(std::vector<uint8_t>(loaded.bytes.get(), loaded.bytes.get() + loaded.length),
                      std::vector<uint8_t>(c.bytes.begin() + c.skip, c.bytes.end()));
        } else {
            EXPECT_EQ(loaded.bytes, nullptr);
        }
        if (c.viewResult == LoadResult::Loaded) {
            EXPECT_EQ(viewedBytes(viewed), c.bytes);
            EXPECT_TRUE(viewIsWhole(viewed));
        } else {
            EXPECT_EQ(viewed.bytes, nullptr);
            EXPECT_EQ(viewed.length, 0);
        }
    }
}

// A mapped file that shrinks under its view must not stop the process with a
// bus error: past the new end it reads as zeros, and the view tells it is no
// longer whole. A second view meanwhile is read, and stays whole.
TEST(FileLoader, ViewOfAFileThatShrinksReadsZerosPastTheNewEnd) {
    if (std::getenv("TAPE_UNDER_EMULATOR") != nullptr) {
        GTEST_SKIP() << "qemu-user maps files by its own means: the bus error of a page past "
                        "the new end does not reach the program as the kernel would raise it";
    }
    const std::string path = tempPath("view-shrinks.bin");
    const std::vector<uint8_t> bytes = randomBytes((4 << 20) + 300, 3);
    writeFile(path, bytes);
    ViewedBytes viewed;
    ASSERT_EQ(viewFile(path.c_str(), INT64_MAX, nullptr, viewed), LoadResult::Loaded);
#if defined(__linux__)
    EXPECT_GT(viewed.mapping.length, 0u);
#endif
    ViewedBytes second;
    ASSERT_EQ(viewFile(path.c_str(), INT64_MAX, nullptr, second), LoadResult::Loaded);
    EXPECT_EQ(second.mapping.length, 0u);

    const size_t kept = (1 << 20) + 1000;  // inside a page
    std::filesystem::resize_file(path, kept);
    const std::vector<uint8_t> seen = viewedBytes(viewed);
    std::vector<uint8_t> expected = bytes;
    if (!viewIsWhole(viewed)) {
        std::fill(expected.begin() + static_cast<ptrdiff_t>(kept), expected.end(), 0);
    }
#if defined(__linux__)
    EXPECT_FALSE(viewIsWhole(viewed));
#endif
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(viewedBytes(second), bytes);
    EXPECT_TRUE(viewIsWhole(second));
}

#if defined(__linux__)

namespace {

sigjmp_buf afterBusError;
volatile sig_atomic_t busErrorCode = 0;
void* volatile busErrorAddress = nullptr;

void recordBusError(int, siginfo_t* info, void*) {
    busErrorCode = info->si_code;
    busErrorAddress = info->si_addr;
    siglongjmp(afterBusError, 1);
}

}  // namespace

// The view's guard keeps the errno of the code it interrupts, and leaves
// every bus error that is not its own to the handler that was there before:
// a fault in another mapping with its own address, and one sent by kill.
TEST(FileLoader, BusErrorsOutsideTheViewReachThePreviousHandler) {
    if (std::getenv("TAPE_UNDER_EMULATOR") != nullptr) {
        GTEST_SKIP() << "qemu-user maps files by its own means: the bus error of a page past "
                        "the new end does not reach the program as the kernel would raise it";
    }
    struct sigaction recorder {};
    recorder.sa_sigaction = recordBusError;
    recorder.sa_flags = SA_SIGINFO;
    sigemptyset(&recorder.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGBUS, &recorder, &before), 0);

    const std::string viewPath = tempPath("guarded.bin");
    writeFile(viewPath, randomBytes(1 << 20, 4));
    const long page = sysconf(_SC_PAGESIZE);
    const std::string otherPath = tempPath("unguarded.bin");
    writeFile(otherPath, randomBytes(static_cast<size_t>(3 * page), 5));
    const int descriptor = open(otherPath.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    void* other =
        mmap(nullptr, static_cast<size_t>(3 * page), PROT_READ, MAP_PRIVATE, descriptor, 0);
    close(descriptor);
    ASSERT_NE(other, MAP_FAILED);
    const auto* otherBytes = static_cast<const volatile uint8_t*>(other);
    {
        ViewedBytes viewed;
        ASSERT_EQ(viewFile(viewPath.c_str(), INT64_MAX, nullptr, viewed), LoadResult::Loaded);
        ASSERT_GT(viewed.mapping.length, 0u);
        std::filesystem::resize_file(viewPath, static_cast<uintmax_t>(page));
        errno = EDOM;
        EXPECT_EQ(static_cast<const volatile uint8_t*>(viewed.bytes)[2 * page], 0);
        EXPECT_EQ(errno, EDOM);
        EXPECT_FALSE(viewIsWhole(viewed));

        std::filesystem::resize_file(otherPath, 0);
        if (sigsetjmp(afterBusError, 1) == 0) {
            static_cast<void>(otherBytes[2 * page]);
            ADD_FAILURE() << "no bus error outside the view";
        }
        EXPECT_EQ(busErrorCode, BUS_ADRERR);
        EXPECT_EQ(busErrorAddress, const_cast<const uint8_t*>(otherBytes) + 2 * page);
    }
    {
        writeFile(viewPath, randomBytes(1 << 20, 4));
        ViewedBytes viewed;
        ASSERT_EQ(viewFile(viewPath.c_str(), INT64_MAX, nullptr, viewed), LoadResult::Loaded);
        ASSERT_GT(viewed.mapping.length, 0u);
        busErrorCode = 1;
        if (sigsetjmp(afterBusError, 1) == 0) {
            kill(getpid(), SIGBUS);
            ADD_FAILURE() << "a bus error sent by kill was kept";
        }
        // Raised again, it comes as the process's own signal.
        EXPECT_LE(busErrorCode, 0);
    }
    munmap(other, static_cast<size_t>(3 * page));
    sigaction(SIGBUS, &before, nullptr);
}

#endif
