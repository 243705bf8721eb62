/*
 * Checks how tape blocks are paired, classed, named, turned into files and described in a report
 * and an index. State lives in the vector of blocks that a test hands to archiveBlock: each call
 * appends one block, may pair it with the one before, and returns the files and report lines for
 * it. Order therefore matters, as a header has to be archived directly before its program. Small
 * builders make the blocks and programs byte by byte, so that expected sizes, links and notes can
 * be worked out by hand.
 */
#include "decoder/archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets only the bytes and the verdict. Tests that need times, quality, a kind or a load address
// set those on the result before archiving it.
ArchivedBlock blockOf(std::vector<uint8_t> bytes, BlockVerdict verdict = BlockVerdict::Ok) {
    ArchivedBlock block;
    block.bytes = std::move(bytes);
    block.verdict = verdict;
    return block;
}

// The content is all zeros because pairing is decided by byte counts and verdicts; a program of
// zeros still counts as a program there.
std::vector<uint8_t> sized(size_t count) {
    return std::vector<uint8_t>(count, 0);
}

std::string textOf(const std::vector<uint8_t>& bytes) {
    // Built from the iterator range, so zero bytes inside a program are kept and do not end the
    // text.
    return {bytes.begin(), bytes.end()};
}

// The files' names, and the text of the one named `name`.
std::vector<std::string> namesOf(const BlockArchiving& archiving) {
    std::vector<std::string> names;
    for (const ArchiveFile& file : archiving.files) {
        names.push_back(file.name);
    }
    return names;
}

std::string fileText(const BlockArchiving& archiving, const std::string& name) {
    for (const ArchiveFile& file : archiving.files) {
        if (file.name == name) {
            return textOf(file.bytes);
        }
    }
    // ADD_FAILURE is used because the ASSERT macros need a function that returns void. The test is
    // marked failed and goes on with an empty text.
    ADD_FAILURE() << "no file " << name;
    return {};
}

// An Applesoft header for a program of `length` bytes, and its block.
ArchivedBlock applesoftHeader(size_t length, BlockVerdict verdict = BlockVerdict::Ok) {
    // The length goes low byte first: 300 is $012C, stored as $2C, $01. The third byte makes this
    // an Applesoft header, as the two-byte blocks below announce Integer programs.
    return blockOf({static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0x55},
                   verdict);
}

// An Applesoft header announcing L expects L + 1 bytes, an Integer header announcing N expects
// exactly N. A program with a decoding error or cut short may have fewer bytes, but not more,
// while one that only failed its checksum must still have the full count. A header that failed its
// checksum still pairs, a damaged one does not.
TEST(Archive, PairsAreAHeaderAndABlockOfTheAnnouncedLength) {
    struct Case {
        const char* what;
        ArchivedBlock header;
        ArchivedBlock program;
        BlockKind headerKind;
        BlockKind programKind;
    };
    // With L = 4 a sound program has 5 bytes, so 4 bytes stay binary. A damaged block of 2 bytes
    // is accepted as the start of the program, but 6 bytes are too many.
    const Case cases[] = {
        {"Applesoft: L + 1 bytes", applesoftHeader(4), blockOf(sized(5)),
         BlockKind::ApplesoftHeader, BlockKind::Applesoft},
        {"Applesoft: L bytes, no padding", applesoftHeader(4), blockOf(sized(4)), BlockKind::Binary,
         BlockKind::Binary},
        {"Applesoft: a length over 255", applesoftHeader(300), blockOf(sized(301)),
         BlockKind::ApplesoftHeader, BlockKind::Applesoft},
        {"Applesoft: a failed program of the length", applesoftHeader(4),
         blockOf(sized(5), BlockVerdict::Fail), BlockKind::ApplesoftHeader, BlockKind::Applesoft},
        {"Applesoft: a failed program shorter", applesoftHeader(4),
         blockOf(sized(3), BlockVerdict::Fail), BlockKind::Binary, BlockKind::Binary},
        {"Applesoft: damaged, shorter", applesoftHeader(4), blockOf(sized(2), BlockVerdict::Error),
         BlockKind::ApplesoftHeader, BlockKind::Applesoft},
        {"Applesoft: cut, nothing read", applesoftHeader(4), blockOf(sized(0), BlockVerdict::Cut),
         BlockKind::ApplesoftHeader, BlockKind::Applesoft},
        {"Applesoft: damaged, longer", applesoftHeader(4), blockOf(sized(6), BlockVerdict::Error),
         BlockKind::Binary, BlockKind::Binary},
        {"Applesoft: the header failed", applesoftHeader(4, BlockVerdict::Fail), blockOf(sized(5)),
         BlockKind::ApplesoftHeader, BlockKind::Applesoft},
        {"Applesoft: the header damaged", applesoftHeader(4, BlockVerdict::Error),
         blockOf(sized(5)), BlockKind::Binary, BlockKind::Binary},
        {"Integer: N bytes", blockOf({5, 0}), blockOf(sized(5)), BlockKind::IntegerHeader,
         BlockKind::Integer},
        {"Integer: N + 1 bytes", blockOf({5, 0}), blockOf(sized(6)), BlockKind::Binary,
         BlockKind::Binary},
        {"Integer: cut, shorter", blockOf({5, 0}), blockOf(sized(4), BlockVerdict::Cut),
         BlockKind::IntegerHeader, BlockKind::Integer},
        {"4 bytes are no header", blockOf({4, 0, 0x55, 0}), blockOf(sized(5)), BlockKind::Binary,
         BlockKind::Binary},
    };
    for (const Case& c : cases) {
        std::vector<ArchivedBlock> blocks;
        archiveBlock(blocks, c.header);
        const BlockArchiving archiving = archiveBlock(blocks, c.program);
        // Both kinds are read after the second call, since whether the first block is a header
        // depends on the block that follows it.
        EXPECT_EQ(blocks[0].kind, c.headerKind) << c.what;
        EXPECT_EQ(blocks[1].kind, c.programKind) << c.what;
        // In the table either both kinds are Binary or neither is, so the program's kind alone
        // tells whether there is a pair. A pair yields the raw block, the listing and the
        // program's own bytes; a lone block yields just the raw file.
        const bool paired = c.programKind != BlockKind::Binary;
        EXPECT_EQ(archiving.files.size(), paired ? 3u : 1u) << c.what;
    }
}

// The second block could itself be read as a header announcing 2 bytes, and the third has exactly
// 2. It must stay a program because the first block has already claimed it, which leaves the third
// as plain binary.
TEST(Archive, AProgramBlockIsNoHeaderForTheNext) {
    // A 2-byte program announced by a 2-byte header, then 2 bytes more.
    std::vector<ArchivedBlock> blocks;
    archiveBlock(blocks, blockOf({2, 0}));
    archiveBlock(blocks, blockOf({2, 0}));
    archiveBlock(blocks, blockOf(sized(2)));
    EXPECT_EQ(blocks[1].kind, BlockKind::Integer);
    EXPECT_EQ(blocks[2].kind, BlockKind::Binary);
}

TEST(Archive, FilesByVerdict) {
    const struct {
        BlockVerdict verdict;
        const char* name;
        const char* line;
    } cases[] = {
        {BlockVerdict::Ok, "001.bin", "Block 001: 2 bytes"},
        {BlockVerdict::Fail, "001-fail.bin", "Block 001: 2 bytes, checksum FAIL"},
        {BlockVerdict::Error, "001-damaged.bin", "Block 001: 2 bytes, decoding error at 1.50 secs"},
        {BlockVerdict::Cut, "001-damaged.bin",
         "Block 001: 2 bytes, cut by the end of the recording"},
    };
    for (const auto& c : cases) {
        std::vector<ArchivedBlock> blocks;
        ArchivedBlock block = blockOf({7, 8}, c.verdict);
        // Set for every verdict, though only the line for a decoding error may show it. The exact
        // comparison below would catch it turning up in the others.
        block.faultTime = "1.50 secs";
        const BlockArchiving archiving = archiveBlock(blocks, block);
        EXPECT_EQ(namesOf(archiving), std::vector<std::string>{c.name});
        EXPECT_EQ(fileText(archiving, c.name), "\x07\x08");
        EXPECT_EQ(archiving.reportLines, std::vector<std::string>{c.line});
    }
}

// Three digits are a minimum width filled with zeros, not a limit, so block 1000 keeps all its
// digits.
TEST(Archive, BlockNamesWidenPast999) {
    EXPECT_EQ(blockName(1), "001");
    EXPECT_EQ(blockName(999), "999");
    EXPECT_EQ(blockName(1000), "1000");
}

TEST(Archive, TheReportLineCarriesTheQuality) {
    std::vector<ArchivedBlock> blocks;
    ArchivedBlock block = blockOf(sized(3));
    // The quality has to be given a value before a field is set through it, as a block starts
    // without one. The 95.6 is then rounded to 96 in the report line.
    block.quality = BlockQuality{};
    block.quality->qualityPercent = 95.6;
    EXPECT_EQ(archiveBlock(blocks, block).reportLines,
              std::vector<std::string>{"Block 001: 3 bytes, quality 96 %"});
}

// An Applesoft program at $801 from its lines, each `number, body bytes`.
std::vector<uint8_t> applesoftProgram(const std::vector<std::pair<int, std::string>>& lines,
                                      int base = 0x801) {
    std::vector<uint8_t> program;
    for (const auto& [number, body] : lines) {
        // Offset of the next line: 2 bytes of link, 2 of line number, the body and its closing
        // zero. For a first line with body "A" that is 4 + 1 + 1 = 6, so from $801 the link is
        // $0807.
        const size_t next = program.size() + 4 + body.size() + 1;
        const auto link = static_cast<uint16_t>(base + next);
        program.insert(program.end(),
                       {static_cast<uint8_t>(link), static_cast<uint8_t>(link >> 8),
                        static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
        program.insert(program.end(), body.begin(), body.end());
        program.push_back(0);
    }
    // A zero link ends the program. It counts towards the length, so the one-line program with
    // body "A" has 6 + 2 = 8 bytes.
    program.insert(program.end(), {0, 0});
    return program;
}

// Returns the result of the second call only, which is why the files are named 002 in the tests
// that use it. The announced length is passed apart from the program, so that a test can pad or
// cut the bytes while the header keeps its number.
BlockArchiving archivePair(std::vector<uint8_t> program, size_t announced,
                           BlockVerdict verdict = BlockVerdict::Ok,
                           BlockVerdict headerVerdict = BlockVerdict::Ok) {
    std::vector<ArchivedBlock> blocks;
    archiveBlock(blocks, applesoftHeader(announced, headerVerdict));
    return archiveBlock(blocks, blockOf(std::move(program), verdict));
}

// The lines take 4 + 9 + 1 = 14 and 4 + 2 + 1 = 7 bytes, and the final link 2, which gives the 23
// reported. The literal is split after \xAB because a hex escape takes in every hex digit that
// follows, so the "10" would become part of it.
TEST(Archive, ApplesoftPairsListedWithTheirNotes) {
    // PRINT is $BA, GOTO $AB; $EB lies past the keyword table.
    const std::vector<uint8_t> program = applesoftProgram({{10,
                                                            "\xBA\"HI\":\xAB"
                                                            "10"},
                                                           {20, "A\xEB"}});
    std::vector<uint8_t> padded = program;
    // The byte that makes the block L + 1 long. It stays in the raw 002.bin but not in
    // 002-applesoft.bin, which is compared with the program without it.
    padded.push_back(0);
    const BlockArchiving archiving = archivePair(padded, program.size());
    EXPECT_EQ(namesOf(archiving),
              (std::vector<std::string>{"002.bin", "002-applesoft.bas", "002-applesoft.bin"}));
    EXPECT_EQ(fileText(archiving, "002-applesoft.bas"), "10  PRINT \"HI\": GOTO 10\n20 A{$EB}\n");
    EXPECT_EQ(fileText(archiving, "002-applesoft.bin"), textOf(program));
    EXPECT_EQ(archiving.reportLines,
              (std::vector<std::string>{
                  "Block 002: Applesoft program, 2 lines, 23 bytes",
                  "Note: line 20 holds token $EB, past the keyword table, listed as {$EB}."}));
}

// Three lines of 6 bytes, the final link and 2 extra bytes make 22. The first stored link is $1001
// + 6 = $1007, against $0801 + 6 = $0807 after LOAD. The three differing links share one note, and
// the saved program keeps its original links and the extra bytes.
TEST(Archive, ApplesoftNotesNeverInTheListing) {
    // Saved from $1001: every link differs; 2 bytes after the final link.
    std::vector<uint8_t> program = applesoftProgram({{10, "A"}, {20, "B"}, {30, "C"}}, 0x1001);
    program.insert(program.end(), {0xAA, 0xBB});
    std::vector<uint8_t> padded = program;
    padded.push_back(0);
    const BlockArchiving archiving = archivePair(padded, program.size());
    EXPECT_EQ(fileText(archiving, "002-applesoft.bas"), "10 A\n20 B\n30 C\n");
    EXPECT_EQ(fileText(archiving, "002-applesoft.bin"), textOf(program));
    EXPECT_EQ(archiving.reportLines,
              (std::vector<std::string>{
                  "Block 002: Applesoft program, 3 lines, 22 bytes",
                  "Note: line 10's stored link is $1007, LOAD rebuilds it as $0807 (a program "
                  "saved from another address has every link different) (and 2 more).",
                  "Note: 2 bytes after the final link, kept in 002-applesoft.bin."}));
}

// The whole program has 7 + 7 + 2 = 16 bytes. Keeping 12 leaves the second line's link, number and
// "C", so the listing stops at byte 12. Keeping 9 leaves only its link, so no line can be listed
// and the stop is put at byte 7, where that line begins.
TEST(Archive, DamagedProgramsListedAsFarAsTheyParse) {
    const std::vector<uint8_t> program = applesoftProgram({{10, "AB"}, {20, "CD"}});
    struct Case {
        const char* what;
        size_t kept;
        BlockVerdict verdict;
        const char* listing;
        const char* note;
    };
    const Case cases[] = {
        {"cut mid-line", 12, BlockVerdict::Cut, "10 AB\n20 C{damaged from here}\n",
         "Note: the listing stops at byte 12 of the 16 that the header announces, marked "
         "{damaged from here}."},
        {"cut before a line's number", 9, BlockVerdict::Error, "10 AB\n{damaged from here}\n",
         "Note: the listing stops at byte 7 of the 16 that the header announces, marked "
         "{damaged from here}."},
        {"nothing read", 0, BlockVerdict::Cut, "{damaged from here}\n",
         "Note: the listing stops at byte 0 of the 16 that the header announces, marked "
         "{damaged from here}."},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> kept(program.begin(), program.begin() + c.kept);
        // The header still announces all 16 bytes. The pair holds only because the verdicts are
        // Cut or Error, which allow a shorter program.
        const BlockArchiving archiving = archivePair(kept, program.size(), c.verdict);
        EXPECT_EQ(fileText(archiving, "002-applesoft.bas"), c.listing) << c.what;
        EXPECT_EQ(fileText(archiving, "002-applesoft.bin"), textOf(kept)) << c.what;
        // ASSERT rather than EXPECT, because the next line indexes the second report line and must
        // not run when it is absent.
        ASSERT_EQ(archiving.reportLines.size(), 2u) << c.what;
        EXPECT_EQ(archiving.reportLines[1], c.note) << c.what;
    }
}

// A failed header checksum changes neither the pairing nor the file names or listing; it only adds
// a note that names the header's block.
TEST(Archive, APairWhoseHeaderFailedIsMarked) {
    std::vector<uint8_t> padded = applesoftProgram({{10, "A"}});
    const size_t length = padded.size();
    padded.push_back(0);
    const BlockArchiving archiving =
        archivePair(padded, length, BlockVerdict::Ok, BlockVerdict::Fail);
    EXPECT_EQ(fileText(archiving, "002-applesoft.bas"), "10 A\n");
    EXPECT_EQ(archiving.reportLines,
              (std::vector<std::string>{"Block 002: Applesoft program, 1 line, 8 bytes",
                                        "Note: its header, block 001, failed its checksum, so "
                                        "the program's length may be wrong."}));
}

// Unlike Applesoft, the block has no padding byte, so the raw file and the program file hold the
// same 9 bytes. The line's first byte, 9, counts itself, and the letters are stored with the high
// bit set: "H" is $48, stored as $C8. The listing sets the line number right-aligned in five
// columns.
TEST(Archive, IntegerPairs) {
    // 10 PRINT "HI": the line's length, its number, PRINT's $62, "HI", the end.
    const std::vector<uint8_t> program = {0x09, 0x0A, 0x00, 0x62, 0x28, 0xC8, 0xC9, 0x29, 0x01};
    std::vector<ArchivedBlock> blocks;
    archiveBlock(blocks, blockOf({9, 0}));
    const BlockArchiving archiving = archiveBlock(blocks, blockOf(program));
    EXPECT_EQ(namesOf(archiving),
              (std::vector<std::string>{"002.bin", "002-integer.bas", "002-integer.bin"}));
    EXPECT_EQ(fileText(archiving, "002-integer.bas"), "   10 PRINT \"HI\"\n");
    EXPECT_EQ(fileText(archiving, "002-integer.bin"), textOf(program));
    EXPECT_EQ(archiving.reportLines,
              std::vector<std::string>{"Block 002: Integer BASIC program, 1 line, 9 bytes"});
}

// Compares the whole text, so a moved column, a changed number of decimals or a missing tab shows
// up. Cells without a value stay empty but keep their tabs, which holds the load address in the
// last column for the second block.
TEST(Archive, TheIndexHasEveryColumnInOrder) {
    std::vector<ArchivedBlock> blocks;
    ArchivedBlock rom = blockOf(sized(3), BlockVerdict::Fail);
    rom.startSeconds = 0.5;
    rom.endSeconds = 5.25;
    rom.quality = BlockQuality{1.5, -1.13, 42.3, 3, 42.3};
    rom.peakDbfs = -2.14;
    archiveBlock(blocks, rom);
    // A fast segment: its load address, no quality figures.
    ArchivedBlock segment = blockOf(sized(4));
    // The kind is set before archiving and has to survive the call, where the other blocks here
    // get theirs from archiveBlock.
    segment.kind = BlockKind::FastSegment;
    segment.loadAddress = 0x2000;
    archiveBlock(blocks, segment);
    EXPECT_EQ(archiveIndex(blocks),
              "block\tstart_s\tend_s\tbytes\tchecksum\tkind\tfile\tlisting\tleader_s\tspeed_pct\t"
              "margin_pct\tnear\tpeak_dbfs\tquality_pct\tload_address\n"
              "001\t0.500000\t5.250000\t3\tFAIL\tbinary\t001-fail.bin\t\t1.500\t-1.13\t42.3\t3\t"
              "-2.1\t42.3\t\n"
              "002\t0.000000\t0.000000\t4\tOK\tfast-segment\t002.bin\t\t\t\t\t\t\t\t$2000\n");
}

}  // namespace
