/*
 * Builds small Applesoft programs as raw bytes and checks what listApplesoftProgram makes of them:
 * the listed lines, the notes and the damage. The tests give each line as a number and a stored
 * body, and applesoftProgram wraps these in links, numbers and closing 00 bytes; typed text goes
 * through the tokenizer first. Notes report oddities that leave the listing running or end it
 * normally, while damage marks a program that is cut short. Expected offsets count from the first
 * byte of the image, not from the load address.
 */
#include "basic/applesoft_lister.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "basic/applesoft_listing.h"

namespace {

struct ApplesoftLine {
    uint16_t number;
    // Raw stored bytes, tokens included, without the closing 00, which applesoftProgram adds
    // itself.
    std::string body;
};

// The lines as they stand in memory from `base`, each linked to the next,
// then the final link 00 00.
std::vector<uint8_t> applesoftProgram(const std::vector<ApplesoftLine>& lines,
                                      uint32_t base = 0x801) {
    std::vector<uint8_t> image;
    for (const ApplesoftLine& line : lines) {
        // The link is the address just past this line's 00: four bytes of link and number, the
        // body, then one byte for the 00. With base 0x801 and a one-byte body, the first line gets
        // 0x801 + 0 + 4 + 1 + 1 = 0x807. The base changes nothing else in the image.
        const auto next = static_cast<uint16_t>(base + image.size() + 4 + line.body.size() + 1);
        image.insert(
            image.end(),
            {static_cast<uint8_t>(next & 0xFF), static_cast<uint8_t>(next >> 8),
             static_cast<uint8_t>(line.number & 0xFF), static_cast<uint8_t>(line.number >> 8)});
        image.insert(image.end(), line.body.begin(), line.body.end());
        image.push_back(0);
    }
    image.insert(image.end(), {0, 0});
    return image;
}

// Keeps only the text; tests that care about notes or damage call listApplesoftProgram directly.
std::vector<std::string> listApplesoft(const std::vector<uint8_t>& program) {
    return listApplesoftProgram(program).listing.lines;
}

// A typed line as the listing tokenizer stores it, in a program of its own.
std::vector<uint8_t> typedApplesoft(const std::string& line) {
    const ApplesoftListing listing =
        tokenizeApplesoftListing(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. The image is returned even when this check fails.
    EXPECT_TRUE(listing.tokenized()) << line;
    return listing.image;
}

}  // namespace

// Every token from $80 to $EA, in one line: a space, its keyword, a space.
TEST(ApplesoftLister, ListsEveryTokenAsItsKeywordBetweenSpaces) {
    std::string body;
    for (int token = 0x80; token <= 0xEA; ++token) {
        body += static_cast<char>(token);
    }
    const ApplesoftProgramListing listed = listApplesoftProgram(applesoftProgram({{10, body}}));
    // Neighbouring keywords stand two spaces apart, since each brings its own space on both sides.
    // The space after the line number adds to that of END in the same way.
    EXPECT_EQ(listed.listing.lines,
              std::vector<std::string>{
                  "10  END  FOR  NEXT  DATA  INPUT  DEL  DIM  READ  GR  TEXT  PR#  IN#  CALL  "
                  "PLOT  HLIN  VLIN  HGR2  HGR  HCOLOR=  HPLOT  DRAW  XDRAW  HTAB  HOME  ROT=  "
                  "SCALE=  SHLOAD  TRACE  NOTRACE  NORMAL  INVERSE  FLASH  COLOR=  POP  VTAB  "
                  "HIMEM:  LOMEM:  ONERR  RESUME  RECALL  STORE  SPEED=  LET  GOTO  RUN  IF  "
                  "RESTORE  &  GOSUB  RETURN  REM  STOP  ON  WAIT  LOAD  SAVE  DEF  POKE  PRINT  "
                  "CONT  LIST  CLEAR  GET  NEW  TAB(  TO  FN  SPC(  THEN  AT  NOT  STEP  +  -  *  "
                  "/  ^  AND  OR  >  =  <  SGN  INT  ABS  USR  FRE  SCRN(  PDL  POS  SQR  RND  "
                  "LOG  EXP  COS  SIN  TAN  ATN  PEEK  LEN  STR$  VAL  ASC  CHR$  LEFT$  RIGHT$  "
                  "MID$ "});
    EXPECT_TRUE(listed.notes.empty());
    EXPECT_FALSE(listed.listing.damage.has_value());
}

TEST(ApplesoftLister, ListsBodiesAsLoadAndListSeeThem) {
    struct Case {
        std::string body;
        const char* listed;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xAB10"
    // would be read as one escape, not as GOTO and the text 10. The B after \xCF and the A after
    // \x07 need the same split.
    const Case cases[] = {
        // PRINT "HI":GOTO 10
        {"\xBA\"HI\":\xAB"
         "10",
         "10  PRINT \"HI\": GOTO 10"},
        // A<>B, typed, is two tokens.
        {"A\xD1\xCF"
         "B",
         "10 A <  > B"},
        // Control characters and `{` as {$XX}; the rest of $20-$7F as it is.
        {"\x07"
         "A\x7F\x1F\x01",
         "10 {$07}A{$7F}{$1F}{$01}"},
        {"{}~|`a \\_@", "10 {$7B}}~|`a \\_@"},
        // REM and DATA text, quotes: just bytes, tokens in them too.
        {"\xB2 HI:\xBA", "10  REM  HI: PRINT "},
        {"\x83 1,A", "10  DATA  1,A"},
        {"\"\xBA\"", "10 \" PRINT \""},
        {"", "10 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listApplesoft(applesoftProgram({{10, c.body}})),
                  std::vector<std::string>{c.listed})
            << c.listed;
    }
    // ? is stored as PRINT; the line number has no padding.
    EXPECT_EQ(listApplesoft(typedApplesoft("7 ?1\n63999 ?\"A\"\n")),
              (std::vector<std::string>{"7  PRINT 1", "63999  PRINT \"A\""}));
}

TEST(ApplesoftLister, NotesTokensPastTheTable) {
    const ApplesoftProgramListing listed =
        listApplesoftProgram(applesoftProgram({{10, "A\xEB"}, {20, "\xFF\xEA"}}));
    // $EA is the last token with a keyword. Bytes above it are written as {$XX} without the spaces
    // that a keyword gets.
    EXPECT_EQ(listed.listing.lines, (std::vector<std::string>{"10 A{$EB}", "20 {$FF} MID$ "}));
    ASSERT_EQ(listed.notes.size(), 2u);
    EXPECT_EQ(listed.notes[0].kind, ApplesoftNoteKind::TokenPastTable);
    EXPECT_EQ(listed.notes[0].lineNumber, 10);
    EXPECT_EQ(listed.notes[0].token, 0xEB);
    // Link and number fill offsets 0 to 3 and A is at 4, so $EB is at 5.
    EXPECT_EQ(listed.notes[0].offset, 5u);
    EXPECT_EQ(listed.notes[1].lineNumber, 20);
    EXPECT_EQ(listed.notes[1].token, 0xFF);
    EXPECT_EQ(listed.notes[1].offset, 11u);
}

// The 00 must come within a line's first 256 body bytes.
TEST(ApplesoftLister, ListsALineOver255BytesAsTooLong) {
    const std::string fits(255, 'A');
    const ApplesoftProgramListing listed =
        listApplesoftProgram(applesoftProgram({{10, fits}, {20, fits + "A"}, {30, "\x80"}}));
    EXPECT_EQ(listed.listing.lines,
              (std::vector<std::string>{"10 " + fits, "20 {line too long}", "30  END "}));
    ASSERT_EQ(listed.notes.size(), 1u);
    EXPECT_EQ(listed.notes[0].kind, ApplesoftNoteKind::LineTooLong);
    EXPECT_EQ(listed.notes[0].lineNumber, 20);
    EXPECT_EQ(listed.notes[0].offset, 4u + 255 + 1);
    EXPECT_FALSE(listed.listing.damage.has_value());
}

// LOAD rebuilds the links from each line's 00; the stored ones only end the
// program, with a high byte of 0.
TEST(ApplesoftLister, WalksTheLinesAsLoadRebuildsTheirLinks) {
    const std::vector<ApplesoftLine> lines = {{10, "\x80"}, {20, "\x80"}};
    // Saved from $1001: every link differs.
    ApplesoftProgramListing listed = listApplesoftProgram(applesoftProgram(lines, 0x1001));
    EXPECT_EQ(listed.listing.lines, (std::vector<std::string>{"10  END ", "20  END "}));
    ASSERT_EQ(listed.notes.size(), 2u);
    EXPECT_EQ(listed.notes[0].kind, ApplesoftNoteKind::LinkDiffers);
    EXPECT_EQ(listed.notes[0].lineNumber, 10);
    EXPECT_EQ(listed.notes[0].offset, 0u);
    EXPECT_EQ(listed.notes[0].storedLink, 0x1007);
    EXPECT_EQ(listed.notes[0].rebuiltLink, 0x807);
    EXPECT_EQ(listed.notes[1].offset, 6u);
    EXPECT_EQ(listed.notes[1].storedLink, 0x100D);
    EXPECT_EQ(listed.notes[1].rebuiltLink, 0x80D);

    // Any link with a high byte of 0 ends the program; bytes after it are
    // counted.
    std::vector<uint8_t> program = applesoftProgram(lines);
    program[6] = 0x34;
    program[7] = 0x00;
    program.insert(program.end(), {0xA9, 0x00, 0x60});
    listed = listApplesoftProgram(program);
    EXPECT_EQ(listed.listing.lines, std::vector<std::string>{"10  END "});
    ASSERT_EQ(listed.notes.size(), 1u);
    EXPECT_EQ(listed.notes[0].kind, ApplesoftNoteKind::BytesAfterEnd);
    EXPECT_EQ(listed.notes[0].offset, 8u);
    // The second line's number, token and 00 make four bytes, the old final link two and the
    // appended bytes three.
    EXPECT_EQ(listed.notes[0].count, 9u);

    // A program of just the final link is complete: no lines, and no damage either.
    listed = listApplesoftProgram(std::vector<uint8_t>{0x00, 0x00});
    EXPECT_TRUE(listed.listing.lines.empty());
    EXPECT_TRUE(listed.notes.empty());
    EXPECT_FALSE(listed.listing.damage.has_value());
}

TEST(ApplesoftLister, ListsACutProgramAsFarAsItParses) {
    const std::vector<uint8_t> whole = applesoftProgram({{10, "\x80"}, {20, "\xBA\"HI\""}});
    struct Case {
        size_t length;
        std::vector<std::string> lines;
        ListingDamage damage;
    };
    // A cut within a body lists the part that is there, with midLine set and the offset at the
    // cut: length 13 keeps PRINT "H. A cut within a link or number lists nothing of that line, and
    // the offset goes back to its start: length 9 gives 6. At length 15 the text is whole but its
    // 00 is gone, which still counts as mid-line.
    const Case cases[] = {
        {0, {}, {0, false}},
        {1, {}, {0, false}},
        {6, {"10  END "}, {6, false}},
        {9, {"10  END "}, {6, false}},
        {13, {"10  END ", "20  PRINT \"H"}, {13, true}},
        {15, {"10  END ", "20  PRINT \"HI\""}, {15, true}},
        {16, {"10  END ", "20  PRINT \"HI\""}, {16, false}},
        {17, {"10  END ", "20  PRINT \"HI\""}, {16, false}},
    };
    for (const Case& c : cases) {
        const ApplesoftProgramListing listed =
            listApplesoftProgram(std::span<const uint8_t>(whole.data(), c.length));
        EXPECT_EQ(listed.listing.lines, c.lines) << c.length;
        // Must be an ASSERT, since the checks below dereference damage; a failure here also ends
        // the loop over the remaining cases.
        ASSERT_TRUE(listed.listing.damage.has_value()) << c.length;
        EXPECT_EQ(listed.listing.damage->offset, c.damage.offset) << c.length;
        EXPECT_EQ(listed.listing.damage->midLine, c.damage.midLine) << c.length;
    }
}
