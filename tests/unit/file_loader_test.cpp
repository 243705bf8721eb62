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
    // Where the view is mapped (file_mapping-linux_test.cpp checks that it is
    // on Linux) it lost the bytes; a view that was read keeps them.
    EXPECT_EQ(viewIsWhole(viewed), viewed.mapping.length == 0);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(viewedBytes(second), bytes);
    EXPECT_TRUE(viewIsWhole(second));
}
