// Applesoft programs listed as Applesoft's LIST prints them, one program line
// a text line, in a form that reads back as the same program where it can:
// control characters and the byte `{` are written `{$XX}`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "program_listing.h"

enum class ApplesoftNoteKind : uint8_t {
    // A stored link that LOAD's rebuild of the links changes.
    LinkDiffers,
    // A token $EB-$FF, past the keyword table, listed as `{$EB}` and so on.
    TokenPastTable,
    // A line without a 00 in its first 256 body bytes, listed as
    // `N {line too long}`.
    LineTooLong,
    // Bytes after the final link, loaded with the program.
    BytesAfterEnd,
};

struct ApplesoftListingNote {
    ApplesoftNoteKind kind = ApplesoftNoteKind::LinkDiffers;
    // The offset of the line (LinkDiffers, LineTooLong), of the token
    // (TokenPastTable), or of the first byte after the final link.
    size_t offset = 0;
    // The line's number; not for BytesAfterEnd.
    uint16_t lineNumber = 0;
    // LinkDiffers: the link as stored and as rebuilt.
    uint16_t storedLink = 0;
    uint16_t rebuiltLink = 0;
    // TokenPastTable: the token.
    uint8_t token = 0;
    // BytesAfterEnd: how many.
    size_t count = 0;
};

struct ApplesoftProgramListing {
    ProgramListing listing;
    // In the order of the program's bytes.
    std::vector<ApplesoftListingNote> notes;
};

// Lists the program loaded at $801, `program` being its bytes from there.
// The lines are walked as LOAD's rebuild of the links walks them when the
// program does not run at once: each line ends at its first 00 after the
// link and number, and the program at a stored link whose high byte is 0.
// Each line is its number, a space, then its body: bytes $01-$7F as they
// are but control characters ($01-$1F, $7F) and `{` as `{$XX}`; tokens
// $80-$EA as a space, the keyword and a space; the tokens after as `{$XX}`.
ApplesoftProgramListing listApplesoftProgram(std::span<const uint8_t> program);
