// Files for the units that read them: random contents in the test's
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

inline std::string tempPath(const char* name) {
    return testing::TempDir() + name;
}

// The same seed gives the same bytes on every platform, as the standard fixes the sequence of
// mt19937; each byte is the low 8 bits of one draw.
inline std::vector<uint8_t> randomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

// An existing file is replaced, and the stream's destructor flushes and closes it before the
// caller goes on.
inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
