// Files that the model's tests make with tapecast and sox: named for this
// process alone, as tests of several builds may run at once, and removed when
// the test ends, however it ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline std::string temporaryPath(const std::string& name) {
    return testing::TempDir() + "model_test_" + std::to_string(getpid()) + "_" + name;
}

struct TemporaryFiles {
    ~TemporaryFiles() {
        for (const std::string& path : paths) {
            std::remove(path.c_str());
        }
    }
    std::vector<std::string> paths;
};

// A shell command's exit status, as std::system gives it.
inline int runCommand(const std::string& command) {
    return std::system(command.c_str());
}
