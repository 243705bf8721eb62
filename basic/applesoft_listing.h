// Applesoft programs from a text listing: each line is tokenized and stored
// exactly as Applesoft on an Apple II or II+ stores it when the line is typed
// at its prompt, quirks included, so that the program behaves as it would
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing_text.h"

// The monitor's input routine keeps this much of a typed line.
constexpr size_t kLongestListingLine = 239;
constexpr int32_t kLargestLineNumber = 63999;

struct ApplesoftListing {
    // The program as it stands in memory from $801: each line a 2-byte link
    // to the next line's address, its 2-byte number, its tokens and a 00, all
    // little-endian; then the ending link 00 00. Past 64 KiB the links wrap,
    // so the caller refuses an image too large for the machine's memory.
    std::vector<uint8_t> image;
    // The program lines in the image.
    int32_t lineCount = 0;
    // In the order of the listing's lines: a THEN stored as the machine's
    // parser took it, not as it was meant, and a line that replaced or
    // deleted an earlier one.
    // The first kMostListingNotes only.
    std::vector<ListingNote> notes;
    // The notes after those kept.
    size_t moreNotes = 0;
    // Why not tokenized: the first fault of each faulty line, in the file's
    // order, up to kKeptListingErrors of them, and how many lines are
    // faulty in all; or the one NoProgramLine. A refused listing has no
    // image and no notes.
    std::vector<ListingError> errors;
    size_t faultyLineCount = 0;

    bool tokenized() const { return errors.empty(); }
};

// Reads the listing's lines, ended by LF, CR LF or CR, skipping those of
// blanks only, and keeps the program that typing them in order would leave.
// A run of 0x1A bytes at the end (a DOS end-of-file mark and its padding) is
// no part of the listing.
ApplesoftListing tokenizeApplesoftListing(const uint8_t* bytes, size_t length);
