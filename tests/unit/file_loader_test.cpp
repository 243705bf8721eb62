#include "common/file_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

std::vector<uint8_t> viewedBytes(const ViewedBytes& viewed) {
    return {viewed.bytes, viewed.bytes + viewed.length};
}

}  // namespace

// The view is the loader's other form: for every file the same result and,
// when it loads, the same bytes. Large files are mapped where the system can.
TEST(FileLoader, ViewGivesWhatTheLoadGives) {
    const std::string file = tempPath("view.bin");
    const std::string empty = tempPath("view-empty.bin");
    const std::string skipOnly = tempPath("view-skip-only.bin");
    writeFile(file, randomBytes(3 << 20, 1));
    writeFile(empty, {});
    writeFile(skipOnly, randomBytes(128, 2));
    struct Case {
        std::string path;
        int64_t skip;
        const char* output;
    };
    const Case cases[] = {
        {file, 0, nullptr},
        {file, 128, nullptr},
        {file, 5000, nullptr},  // not on a page boundary
        {file, (3 << 20) - 1, nullptr},
        {file, 3 << 20, nullptr},
        {file, 128, file.c_str()},
        {empty, 0, nullptr},
        {skipOnly, 128, nullptr},
        {skipOnly, 127, nullptr},
        {tempPath("view-missing.bin"), 0, nullptr},
        {testing::TempDir(), 0, nullptr},
    };
    for (const Case& c : cases) {
        LoadedBytes loaded;
        ViewedBytes viewed;
        const LoadResult loadResult = loadFile(c.path.c_str(), c.skip, c.output, loaded);
        ASSERT_EQ(viewFile(c.path.c_str(), c.skip, c.output, viewed), loadResult)
            << c.path << " from " << c.skip;
        ASSERT_EQ(viewed.length, loaded.length);
        if (loadResult == LoadResult::Loaded) {
            EXPECT_EQ(viewedBytes(viewed),
                      std::vector<uint8_t>(loaded.bytes.get(), loaded.bytes.get() + loaded.length));
            EXPECT_TRUE(viewIsWhole(viewed));
        } else {
            EXPECT_EQ(viewed.bytes, nullptr);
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
    constexpr int64_t kSkip = 128;
    ViewedBytes viewed;
    ASSERT_EQ(viewFile(path.c_str(), kSkip, nullptr, viewed), LoadResult::Loaded);
    ViewedBytes second;
    ASSERT_EQ(viewFile(path.c_str(), kSkip, nullptr, second), LoadResult::Loaded);
    EXPECT_EQ(second.mapping.length, 0u);

    const size_t kept = (1 << 20) + 1000;  // inside a page
    std::filesystem::resize_file(path, kept);
    const std::vector<uint8_t> seen = viewedBytes(viewed);
    std::vector<uint8_t> expected(bytes.begin() + kSkip, bytes.end());
    if (!viewIsWhole(viewed)) {
        std::fill(expected.begin() + static_cast<ptrdiff_t>(kept - kSkip), expected.end(), 0);
    }
    // Where the view is mapped (file_mapping-linux_test.cpp checks that it is
    // on Linux) it lost the bytes; a view that was read keeps them.
    EXPECT_EQ(viewIsWhole(viewed), viewed.mapping.length == 0);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(viewedBytes(second), std::vector<uint8_t>(bytes.begin() + kSkip, bytes.end()));
    EXPECT_TRUE(viewIsWhole(second));
}
