// An open stdio file that closes itself, also when a run is abandoned by an
// exception. release() it to close it by hand and see the result.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
