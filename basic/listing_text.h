// What the listing readers of applesoft_listing.h and integer_listing.h
// share: the lines of a text listing as they come, the characters no Apple
// II stores as typed, and the faults and notes on a listing's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The most notes on a listing that are kept; the rest are counted.
constexpr size_t kMostListingNotes = 20;
// The faulty lines whose faults a refusal keeps; the others are counted.
constexpr size_t kKeptListingErrors = 20;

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
    // Applesoft: `listingLine` has `characters` typed characters (each
    // {$XX} one), more than kLongestListingLine.
    LineTooLong,
    // Applesoft, at `listingLine`, `column`: {$00}, a byte that ends a line
    // in memory.
    ZeroByteEscape,
    // `listingLine` does not start with a number.
    NoLineNumber,
    // Applesoft: `listingLine` has the number `digits`, above
    // kLargestLineNumber.
    LineNumberTooLarge,
    // The listing ends at `listingLine` with no program line left.
    NoProgramLine,
    // Integer BASIC, at `listingLine`, `column`: `byte`, a control character
    // typed as it is rather than as {$XX}.
    UnescapedControlCharacter,
    // Integer BASIC, at `listingLine`, `column`: `byte`, `_` or DEL, which
    // the keyboard gives as the end of the line.
    EndMark,
    // Integer BASIC, at `listingLine`, `column`: {$XX} with `byte` XX naming
    // no control character.
    BadByteEscape,
    // Integer BASIC: `listingLine` has `characters` typed characters (each
    // {$XX} one), more than the 255 of its input buffer.
    TypedLineTooLong,
    // Integer BASIC's answers to the line, at `listingLine`, `column`:
    // *** SYNTAX ERR; *** >32767 ERR for the line's number or another number,
    // `digits` as typed; *** TOO LONG ERR for tokens that overflow the
    // buffer or rules nested too deep.
    SyntaxErr,
    LineNumberAbove32767,
    NumberAbove32767,
    TokensTooLong,
    NestedTooDeep,
};

struct ListingError {
    ListingFault fault = ListingFault::None;
    size_t listingLine = 0;
    size_t column = 0;
    uint8_t byte = 0;
    uint32_t codePoint = 0;
    size_t characters = 0;
    // Applesoft: the line number's digits as typed, without blanks and
    // leading zeros. Integer BASIC: the number's digits, without blanks.
    std::string digits{};

    bool operator==(const ListingError&) const = default;
};

enum class ListingNoteKind {
    // Applesoft: a keyword ending in T took the T of the THEN after it:
    // `keyword`.
    ThenLostItsT,
    // A line typed again replaced the one typed at `earlierListingLine`.
    Replaces,
    // A line number alone deleted the line typed at `earlierListingLine`.
    Deletes,
    // Integer BASIC: a line numbered below `earlierNumber`, the line typed
    // before it, at `earlierListingLine`.
    BelowPrevious,
    // Integer BASIC: at `column`, {$XX} stores `byte`, a key that edits or
    // ends a line being typed.
    StoredKey,
};

// A note on a listing's line, `listingLine`, whose BASIC line is `number`.
struct ListingNote {
    ListingNoteKind kind = ListingNoteKind::ThenLostItsT;
    size_t listingLine = 0;
    int32_t number = 0;
    // As Applesoft spells it, in a table that lasts as long as the program.
    std::string_view keyword{};
    size_t earlierListingLine = 0;
    int32_t earlierNumber = 0;
    size_t column = 0;
    uint8_t byte = 0;

    bool operator==(const ListingNote&) const = default;
};

// The faults of a listing's lines: the first fault of each faulty line, in
// the file's order, up to kKeptListingErrors of them, and how many lines are
// faulty in all.
struct ListingFaults {
    std::vector<ListingError> kept;
    size_t count = 0;

    void keep(ListingError error);
};

// Types the listing's lines, ended by LF, CR LF or CR, one by one with their
// numbers counted from 1, each without its line end, keeping the fault that
// `typeLine` gives for it. A run of 0x1A bytes at the end (a DOS end-of-file
// mark and its padding) is no part of the listing, and a first line that
// starts with a byte-order mark is its fault. The lines are read as they
// come, so that a long listing takes no memory beyond its own. Returns the
// count of lines.
size_t typeListingLines(const uint8_t* bytes, size_t length, ListingFaults& faults,
                        const std::function<ListingError(std::string_view, size_t)>& typeLine);

// The byte XX of a `{$XX}` at `at` in a listing's line (hex digits of either
// case), when one stands there: a byte that a listing cannot show as itself.
std::optional<uint8_t> byteEscapeAt(std::string_view text, size_t at);

// The first character of the line that no Apple II stores as typed: a tab,
// another control character or DEL, or one above 0x7E. Fault None when there
// is none.
ListingError untypableCharacter(std::string_view line, size_t listingLine);

// True when the bytes hold no 00 byte: text, as a listing is.
bool isTextListing(const uint8_t* bytes, size_t length);

// True when every line that is not blank starts with a line number, and one
// does: the bytes read as a listing's lines (the 0x1A end aside).
bool readsAsNumberedLines(const uint8_t* bytes, size_t length);
