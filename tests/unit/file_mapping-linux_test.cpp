// The guarded mapping on Linux: views of large files are mapped, and the
// guard that turns a shrunk file's lost pages into zeros leaves every other
// bus error alone.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/file_loader.h"
#include "test_files.h"

// Here the view is a mapping, so that file_loader_test.cpp's shrinking file
// is read through one; a second view meanwhile is read.
TEST(FileMapping, AViewIsMapped) {
    if (std::getenv("TAPE_UNDER_EMULATOR") != nullptr) {
        GTEST_SKIP() << "qemu-user does not take the advice that brings a mapping in at once";
    }
    const std::string path = tempPath("mapped.bin");
    writeFile(path, randomBytes((4 << 20) + 300, 3));
    ViewedBytes viewed;
    ASSERT_EQ(viewFile(path.c_str(), INT64_MAX, nullptr, viewed), LoadResult::Loaded);
    EXPECT_GT(viewed.mapping.length, 0u);
    ViewedBytes second;
    ASSERT_EQ(viewFile(path.c_str(), INT64_MAX, nullptr, second), LoadResult::Loaded);
    EXPECT_EQ(second.mapping.length, 0u);
}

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
TEST(FileMapping, BusErrorsOutsideTheViewReachThePreviousHandler) {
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
