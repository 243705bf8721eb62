// BASIC programs for the Apple II's LOAD command, which reads two cassette
// blocks: a short header with the program's length, then the program itself.
// The programs are tokenized, as they stand in memory: Applesoft's lines
// chained by their links, ending with a link of 00 00; Integer BASIC's lines
// walked by their length bytes. A file from a DOS 3.3 disk holds the same
// bytes after a 2-byte length, and may have sector padding after them. A
// program may also come as a text listing, which is tokenized.
#pragma once

#include <cstdint>
#include <vector>

#include "applesoft_listing.h"

enum class BasicDialect { Applesoft, Integer };

// Where Applesoft keeps its program; its links must point into it there.
constexpr int32_t kApplesoftProgramStart = 0x801;
// The last address that LOAD may fill on a 48K machine without DOS, and the
// last one below DOS 3.3.
constexpr int32_t kApplesoftTopAddress = 0xBFFF;
constexpr int32_t kApplesoftTopAddressWithDos = 0x95FF;
// Integer BASIC's HIMEM on a 48K machine after its cold start, and with DOS
// 3.3; its program grows down from there towards LOMEM.
constexpr int32_t kIntegerHimem = 0xC000;
constexpr int32_t kIntegerHimemWithDos = 0x9600;
// And on a 16K machine, as many original Apple IIs were.
constexpr int32_t kIntegerHimemOn16K = 0x4000;
constexpr int32_t kIntegerLomem = 0x0800;
// Its LOAD puts N bytes below HIMEM and gives MEM FULL unless HIMEM - N stays
// above LOMEM.
constexpr int32_t kIntegerLargestLength = kIntegerHimem - kIntegerLomem - 1;
constexpr int32_t kIntegerLargestLengthWithDos = kIntegerHimemWithDos - kIntegerLomem - 1;
constexpr int32_t kIntegerLargestLengthOn16K = kIntegerHimemOn16K - kIntegerLomem - 1;
// Applesoft's SAVE writes this LOCK byte; bit 7 set makes LOAD run the program.
constexpr uint8_t kApplesoftLock = 0x55;
constexpr uint8_t kApplesoftLockToRun = 0xD5;

// Why a run of bytes is not a program, each with the fields of ProgramParse
// that say where and what.
enum class ProgramFault {
    None,
    // Applesoft: bytes end at `offset`, after `lineCount` lines, before a
    // link 00 00.
    NoClosingLink,
    // Applesoft: the link 00 00 at `offset` comes before any line.
    ClosedBeforeFirstLine,
    // Applesoft: the line at `offset` holds no 00 after its link and number.
    NoLineEnd,
    // Applesoft: the first link, `link`, is below `nextLine`, the offset of
    // the line after it, so no base address gives it.
    NoBaseForFirstLink,
    // Applesoft: the link at `offset`, `link`, does not point to `nextLine`
    // at the `base` that the first link set.
    LinkOffChain,
    // Integer: no bytes.
    NoLine,
    // Integer: the line at `offset` gives a `lineLength` below 4.
    LineTooShort,
    // Integer: the line at `offset`, `lineLength` bytes, runs past `count`.
    LinePastEnd,
    // Integer: the line at `offset`, `lineLength` bytes, ends in `lastByte`,
    // not in the end token 01.
    NoEndToken,
};

// What a parse found in a run of `count` bytes that may be a program.
struct ProgramParse {
    ProgramFault fault = ProgramFault::None;
    int32_t count = 0;
    // The lines parsed: all of them, or those before the fault.
    int32_t lineCount = 0;
    // Applesoft: the bytes through the final 00 00 link; the bytes after it
    // (machine code, often) are loaded with the program. Integer: all of them.
    int32_t programLength = 0;
    // Where the fault lies and what is there (see ProgramFault).
    int32_t offset = 0;
    int32_t link = 0;
    int32_t nextLine = 0;
    int32_t base = 0;
    int32_t lineLength = 0;
    uint8_t lastByte = 0;

    bool parsed() const { return fault == ProgramFault::None; }
};

// Applesoft lines chained from offset 0 to a 00 00 link, every link one same
// base address plus the offset of the line after it, whatever that base is.
ProgramParse parseApplesoft(const uint8_t* bytes, int32_t count);

// Integer BASIC lines that fill all `count` bytes, each of at least 4 bytes
// (its length byte included) and ending in the end token 01.
ProgramParse parseInteger(const uint8_t* bytes, int32_t count);

ProgramParse parseProgram(BasicDialect dialect, const uint8_t* bytes, int32_t count);

// What a file given as plain bytes may be instead: a BASIC program, which
// only LOAD reads as one.
enum class ApplesoftLookalike { None, Listing, TokenizedProgram };

// For at most 64 KiB: a listing, text with no control character but tab,
// the line ends and 0x1A, in lines that read as numbered lines; or a
// tokenized program as it stands at $801, its links chained from there
// through the file to a link whose high byte is 0, where LIST and RUN stop.
ApplesoftLookalike applesoftLookalike(const uint8_t* bytes, int32_t count);

// Where a program comes from: given tokenized, or tokenized here from a
// text listing.
enum class BasicSource { TokenizedProgram, Listing };

// Why no blocks for LOAD were made.
enum class BasicRefusal {
    None,
    // Not a program of the dialect: `parse` says why (for a file, of its
    // bytes as they stand).
    NotAProgram,
    // Applesoft, neither a program nor a listing: `parse` says why it is no
    // program, and the listing's 00 byte is at `firstZeroOffset`.
    NeitherProgramNorListing,
    // A program both as it stands (`parse`) and after a DOS 3.3 length
    // (`dosParse`).
    BothForms,
    // More than LOAD can fill: `length` bytes.
    TooLarge,
    // A listing that is not tokenized: `listingErrors` say why, for the
    // first of its `faultyListingLines`.
    ListingRefused,
};

// The two blocks for LOAD and what was made, or why none were.
struct BasicBlocks {
    BasicDialect dialect = BasicDialect::Applesoft;
    BasicSource source = BasicSource::TokenizedProgram;
    // Without blocks: why, and what the refusal names (see BasicRefusal).
    BasicRefusal refusal = BasicRefusal::None;
    ProgramParse parse;
    ProgramParse dosParse;
    int32_t firstZeroOffset = 0;
    std::vector<ListingError> listingErrors;
    size_t faultyListingLines = 0;

    // With blocks: the two blocks, and what to tell of them.
    std::vector<uint8_t> header;
    std::vector<uint8_t> program;
    // The program's lines and the bytes LOAD loads (Applesoft: without the
    // 00 that the program block adds after them).
    int32_t lineCount = 0;
    int32_t length = 0;
    // Applesoft: of `length`, the bytes after the program's end.
    int32_t trailingBytes = 0;
    bool runsOnLoad = false;
    // With DOS 3.3 in memory, Applesoft's LOAD would overwrite DOS and
    // Integer BASIC's would give MEM FULL.
    bool tooLargeWithDos = false;
    // An Integer BASIC listing's program, typed for some machine, gives MEM
    // FULL on one of 16K.
    bool tooLargeFor16K = false;
    // A listing's notes on its lines, in the listing's order: the first
    // kMostListingNotes, and the count of those after them.
    std::vector<ListingNote> listingNotes;
    size_t moreListingNotes = 0;

    bool made() const { return refusal == BasicRefusal::None; }
};

// The last address that Applesoft's LOAD fills for `length` bytes: they and
// the one 00 after them, from kApplesoftProgramStart.
constexpr int64_t applesoftLastAddress(int32_t length) {
    return int64_t{kApplesoftProgramStart} + length;
}

// An Applesoft memory image (lines chained from any base, ending 00 00,
// maybe followed by bytes to load with it) as the blocks of Applesoft's LOAD:
// the links rewritten for $801, the header [L low, L high, LOCK] and the L
// loaded bytes plus one 00. `runOnLoad` sets the LOCK byte that makes LOAD
// run the program.
BasicBlocks makeApplesoftBlocks(const uint8_t* image, int32_t length, bool runOnLoad);

// An Integer BASIC program of exactly `length` bytes as the blocks of Integer
// BASIC's LOAD: the header [N low, N high] and the N bytes.
BasicBlocks makeIntegerBlocks(const uint8_t* program, int32_t length);

// A whole input file in memory form (the program from offset 0) or in DOS
// form (a 2-byte length n, then n bytes, then padding), as the blocks of
// `dialect`'s LOAD. A file that parses in both forms, or in neither, is
// refused, neither reading being safe to guess. For Applesoft, a file that
// holds no 00 byte, which every tokenized line ends with, is a text listing
// and is tokenized. For Integer BASIC, whose programs may lack a 00 byte, a
// file that is no program in either form and holds no 00 byte is a listing.
BasicBlocks makeBasicBlocks(BasicDialect dialect, const uint8_t* bytes, int32_t count,
                            bool runOnLoad);
