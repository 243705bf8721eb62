// Applesoft programs from a text listing: each line is tokenized and stored
// exactly as Applesoft on an Apple II or II+ stores it when the line is typed
// at its prompt, quirks included, so that the program behaves as it would
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ApplesoftListing {
    bool tokenized = false;
    // The program as it stands in memory from $801: each line a 2-byte link
    // to the next line's address, its 2-byte number, its tokens and a 00, all
    // little-endian; then the ending link 00 00. Past 64 KiB the links wrap,
    // so the caller refuses an image too large for the machine's memory.
    std::vector<uint8_t> image;
    // The program lines in the image.
    int32_t lineCount = 0;
    // In the order of the listing's lines: a THEN stored as the machine's
    // parser took it, not as it was meant, and a line that replaced or
    // deleted an earlier one. Each starts with "line N", N counting the
    // file's lines from 1.
    std::vector<std::string> notes;
    // When not tokenized: why, naming the file's line ("line N" or
    // "line N, column C", C counting bytes from 1), ending with what to do.
    std::string error;
};

// True when the bytes hold no 00 byte, which every line of a tokenized
// program ends with: then they are read as a listing.
bool isApplesoftListing(const uint8_t* bytes, size_t length);

// Reads the listing's lines, ended by LF, CR LF or CR, skipping those of
// blanks only, and keeps the program that typing them in order would leave.
// For a listing from file <path> the caller prints
//   each note, on standard output:         File <path>, <note>
//   when not tokenized, on standard error: File <path>, <error>
// and a refused listing writes nothing.
ApplesoftListing tokenizeApplesoftListing(const uint8_t* bytes, size_t length);
