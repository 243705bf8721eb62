// Integer BASIC programs from a text listing: each line is typed at the >
// prompt in the file's order and entered exactly as the machine enters it
// (integer_entry.h), so that the program is the one that typing it would
// leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "listing_text.h"

struct IntegerListing {
    // The program as it stands from PP up to HIMEM after the last line: its
    // lines in number order, whatever its size (the caller checks that LOAD
    // takes it).
    std::vector<uint8_t> program;
    int32_t lineCount = 0;
    // In the order of the listing's lines: a line replaced or deleted by a
    // later one, one numbered below the line before it, and a key stored
    // that typing cannot give. The first kMostListingNotes only.
    std::vector<ListingNote> notes;
    // The notes after those kept.
    size_t moreNotes = 0;
    // Why not tokenized: the first fault of each faulty line, up to
    // kKeptListingErrors of them, and how many lines are faulty in all; or
    // the one NoProgramLine. A refused listing has no program and no notes.
    std::vector<ListingError> errors;
    size_t faultyLineCount = 0;

    bool tokenized() const { return errors.empty(); }
};

// Reads the listing's lines as listing_text.h reads them, `{$XX}` standing
// for a control key, and keeps the program that typing them in order leaves.
IntegerListing tokenizeIntegerListing(const uint8_t* bytes, size_t length);
