/*
 * In builds with TAPE_TEST_SEAMS defined, creates a numbered marker file, then tries to open it
 * every 10 ms until that fails.
 */
#include "test_seam.h"

#ifdef TAPE_TEST_SEAMS

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

void waitAtTestSeam() {
    static int passed = 0;
    const std::string name = "seam." + std::to_string(++passed);
    if (std::FILE* mark = std::fopen(name.c_str(), "wb")) {
        std::fclose(mark);
    }
    while (std::FILE* mark = std::fopen(name.c_str(), "rb")) {
        std::fclose(mark);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

#endif
