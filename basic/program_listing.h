// What the listers of applesoft_lister.h and integer_lister.h give for a
// program: its lines as LIST prints them, one text line each, and where
// listing stopped in a program that is damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct ListingDamage {
    // The offset in the program of the first byte that was not listed.
    size_t offset = 0;
    // True when the last listed line stops there, cut short; false when the
    // damage comes before a line's number.
    bool midLine = false;
};

struct ProgramListing {
    // Without line ends.
    std::vector<std::string> lines;
    std::optional<ListingDamage> damage;
};

// A byte that would not read back as itself, as the listers write it:
// `{$XX}`.
inline void appendByteEscape(std::string& text, uint8_t byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "{$%02X}", static_cast<unsigned>(byte));
    text += escaped;
}
