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

// The monitor's input routine keeps this much of a typed line.
constexpr size_t kLongestListingLine = 239;
constexpr int32_t kLargestLineNumber = 63999;
// The most notes on a listing that are kept; the rest are counted.
constexpr size_t kMostListingNotes = 20;

// Why a listing's line, or the listing, is not tokenized. Lines count the
// file's lines from 1, columns its characters from 1: a valid UTF-8 sequence
// is one character, and so is any other byte.
enum class ListingFault {
    None,
    // The file starts with a UTF-8 byte-order mark.
    ByteOrderMark,
    // At `listingLine`, `column`: a tab.
    Tab,
    // At `listingLine`, `column`: `byte`, a control character other than a
    // tab.
    ControlCharacter,
    // At `listingLine`, `column`: a character above 0x7F, which starts with
    // `byte`; `codePoint` is its Unicode value when it is a valid UTF-8
    // sequence, 0 when it is that byte alone.
    NotPlainAscii,
    // `listingLine` has `characters`, more than kLongestListingLine.
    LineTooLong,
    // `listingLine` does not start with a number.
    NoLineNumber,
    // `listingLine` has the number `digits`, above kLargestLineNumber.
    LineNumberTooLarge,
    // The listing ends at `listingLine` with no program line left.
    NoProgramLine,
};

struct ListingError {
    ListingFault fault = ListingFault::None;
    size_t listingLine = 0;
    size_t column = 0;
    uint8_t byte = 0;
    uint32_t codePoint = 0;
    size_t characters = 0;
    // The line number's digits as typed, without blanks and leading zeros.
    std::string digits{};

    bool operator==(const ListingError&) const = default;
};

enum class ListingNoteKind {
    // A keyword ending in T took the T of the THEN after it: `keyword`.
    ThenLostItsT,
    // A line typed again replaced the one typed at `earlierListingLine`.
    Replaces,
    // A line number alone deleted the line typed at `earlierListingLine`.
    Deletes,
};

// A note on a listing's line, `listingLine`, whose BASIC line is `number`.
struct ListingNote {
    ListingNoteKind kind = ListingNoteKind::ThenLostItsT;
    size_t listingLine = 0;
    int32_t number = 0;
    // As Applesoft spells it, in a table that lasts as long as the program.
    std::string_view keyword{};
    size_t earlierListingLine = 0;

    bool operator==(const ListingNote&) const = default;
};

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

// The faulty lines whose faults a refusal keeps; the others are counted.
constexpr size_t kKeptListingErrors = 20;

// True when the bytes hold no 00 byte, which every line of a tokenized
// program ends with: then they are read as a listing.
bool isApplesoftListing(const uint8_t* bytes, size_t length);

// True when every line that is not blank starts with a line number, and one
// does: the bytes read as a listing's lines (the 0x1A end aside).
bool readsAsNumberedLines(const uint8_t* bytes, size_t length);

// Reads the listing's lines, ended by LF, CR LF or CR, skipping those of
// blanks only, and keeps the program that typing them in order would leave.
// A run of 0x1A bytes at the end (a DOS end-of-file mark and its padding) is
// no part of the listing.
ApplesoftListing tokenizeApplesoftListing(const uint8_t* bytes, size_t length);
