// BASIC programs for the Apple II's LOAD command, which reads two cassette
// blocks: a short header with the program's length, then the program itself.
// The programs are tokenized, as they stand in memory: Applesoft's lines
// chained by their links, ending with a link of 00 00; Integer BASIC's lines
// walked by their length bytes. A file from a DOS 3.3 disk holds the same
// bytes after a 2-byte length, and may have sector padding after them. An
// Applesoft program may also come as a text listing, which is tokenized.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class BasicDialect { Applesoft, Integer };

// Where Applesoft keeps its program; its links must point into it there.
constexpr int32_t kApplesoftProgramStart = 0x801;
// The last address that LOAD may fill on a 48K machine without DOS, and the
// last one below DOS 3.3.
constexpr int32_t kApplesoftTopAddress = 0xBFFF;
constexpr int32_t kApplesoftTopAddressWithDos = 0x95FF;
// Integer BASIC loads N bytes below HIMEM and gives MEM FULL unless HIMEM - N
// stays above $800: HIMEM is $C000 without DOS, $9600 with DOS 3.3.
constexpr int32_t kIntegerLargestLength = 0xB7FF;
constexpr int32_t kIntegerLargestLengthWithDos = 0x8DFF;
// Applesoft's SAVE writes this LOCK byte; bit 7 set makes LOAD run the program.
constexpr uint8_t kApplesoftLock = 0x55;
constexpr uint8_t kApplesoftLockToRun = 0xD5;

// What a parse found in a run of bytes that may be a program.
struct ProgramParse {
    bool parsed = false;
    // Without a parse: what is wrong, and at which offset.
    std::string reason;
    int32_t lineCount = 0;
    // Applesoft: the bytes through the final 00 00 link; the bytes after it
    // (machine code, often) are loaded with the program. Integer: all of them.
    int32_t programLength = 0;
};

// Applesoft lines chained from offset 0 to a 00 00 link, every link one same
// base address plus the offset of the line after it, whatever that base is.
ProgramParse parseApplesoft(const uint8_t* bytes, int32_t count);

// Integer BASIC lines that fill all `count` bytes, each of at least 4 bytes
// (its length byte included) and ending in the end token 01.
ProgramParse parseInteger(const uint8_t* bytes, int32_t count);

ProgramParse parseProgram(BasicDialect dialect, const uint8_t* bytes, int32_t count);

// The two blocks for LOAD and what to tell the user about them, or why none
// can be made.
struct BasicBlocks {
    bool made = false;
    // Without blocks: the rest of a line that begins "File <path>".
    std::string refusal;
    std::vector<uint8_t> header;
    std::vector<uint8_t> program;
    // Lines for the standard output: what was made, then any notes.
    std::vector<std::string> report;
    // For the standard output after the report: a listing's notes on its
    // lines, each the rest of a line that begins "File <path>".
    std::vector<std::string> listingNotes;
};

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
// and is tokenized; Integer BASIC listings are refused.
BasicBlocks makeBasicBlocks(BasicDialect dialect, const uint8_t* bytes, int32_t count,
                            bool runOnLoad);
