// What a piece of code prints on standard output, for the tests to compare:
// descriptor 1 points into a temporary file while it runs, so that printf
// and std::cout are caught alike, as a user's terminal would see them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "common/file_handle.h"

template <typename Action>
std::string stdoutOf(Action action) {
    FileHandle capture(std::tmpfile());
    std::cout.flush();
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (!capture || saved < 0 || dup2(fileno(capture.get()), STDOUT_FILENO) < 0) {
        ADD_FAILURE() << "can't redirect standard output";
        return {};
    }
    action();
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::rewind(capture.get());
    std::string text;
    char chunk[4096];
    for (size_t count; (count = std::fread(chunk, 1, sizeof chunk, capture.get())) > 0;) {
        text.append(chunk, count);
    }
    return text;
}
