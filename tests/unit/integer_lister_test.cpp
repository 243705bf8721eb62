/*
 * Checks that stored Integer BASIC programs turn into the text that LIST prints. integerLine wraps
 * a token body into a complete line, and listIntegerLine runs that one line through
 * listIntegerProgram and returns its text. The tests go from single tokens, which show where
 * spaces are added, to whole statements, programs of several lines and damaged programs, where the
 * offset of the damage matters too. The last test ties the lister's token texts to the keywords of
 * the grammar table, so the two tables cannot drift apart unseen.
 */
#include "basic/integer_lister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basic/integer_grammar.h"

namespace {

// An Integer BASIC line: length, number, body, end token.
std::vector<uint8_t> integerLine(uint16_t number, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> line(body.size() + 4);
    // The length counts the whole line, itself included. It is one byte, so a body may have at
    // most 251 bytes; with 252 the length would wrap to 0.
    line[0] = static_cast<uint8_t>(line.size());
    line[1] = static_cast<uint8_t>(number & 0xFF);
    line[2] = static_cast<uint8_t>(number >> 8);
    std::copy(body.begin(), body.end(), line.begin() + 3);
    line.back() = 0x01;
    return line;
}

// Lists a program of one intact line. The checks are EXPECT because ASSERT needs a function that
// returns void; if no line comes back, the empty string makes the caller's comparison fail instead
// of reading past the end of lines.
std::string listIntegerLine(uint16_t number, const std::vector<uint8_t>& body) {
    const ProgramListing listing = listIntegerProgram(integerLine(number, body));
    EXPECT_FALSE(listing.damage.has_value());
    EXPECT_EQ(listing.lines.size(), 1u);
    return listing.lines.empty() ? std::string() : listing.lines[0];
}

}  // namespace

// Each token value alone on line 10. A space goes before a token whose text
// begins with @, A-Z, [, \, ], ^ or _, the line number being no added space,
// and after one whose text ends with one.
TEST(IntegerLister, ListsEveryTokenValue) {
    struct Case {
        const char* listed;
        std::vector<uint8_t> tokens;
    };
    // Tokens that share a text stand in one row, as the grammar uses several values for one
    // keyword: THEN is 24 before a line number and 25 before a statement, and both list alike.
    const Case cases[] = {
        {"   10,",
         {0x0A, 0x0E, 0x23, 0x26, 0x27, 0x3E, 0x43, 0x44, 0x48, 0x49, 0x4A, 0x5A, 0x65, 0x68, 0x6A,
          0x6D, 0x75}},
        {"   10(", {0x22, 0x2A, 0x2D, 0x34, 0x38, 0x3F, 0x42}},
        {"   10=", {0x16, 0x39, 0x56, 0x70, 0x71}},
        {"   10+", {0x12, 0x21, 0x35}},
        {"   10-", {0x13, 0x36}},
        {"   10#", {0x17, 0x3A}},
        {"   10;", {0x45, 0x46, 0x47}},
        {"   10\"", {0x28, 0x29}},
        {"   10!", {0x2B, 0x2C}},
        {"   10)", {0x72, 0x73}},
        {"   10 HIMEM:", {0x00, 0x10}},
        {"   10 RUN ", {0x07, 0x08}},
        {"   10 THEN ", {0x24, 0x25}},
        {"   10 DIM ", {0x4E, 0x4F}},
        {"   10 INPUT ", {0x52, 0x53, 0x54}},
        {"   10 PRINT ", {0x61, 0x62, 0x63}},
        {"   10 AT ", {0x6B, 0x6E}},
        {"   10 LIST ", {0x74, 0x76}},
        {"   10 NODSP ", {0x78, 0x79}},
        {"   10 DSP ", {0x7B, 0x7C}},
        {"   10 _ ", {0x02}},
        {"   10:", {0x03}},
        {"   10 LOAD ", {0x04}},
        {"   10 SAVE ", {0x05}},
        {"   10 CON ", {0x06}},
        {"   10 DEL ", {0x09}},
        {"   10 NEW ", {0x0B}},
        {"   10 CLR ", {0x0C}},
        {"   10 AUTO ", {0x0D}},
        {"   10 MAN ", {0x0F}},
        {"   10 LOMEM:", {0x11}},
        {"   10*", {0x14}},
        {"   10/", {0x15}},
        {"   10>=", {0x18}},
        {"   10>", {0x19}},
        {"   10<=", {0x1A}},
        {"   10<>", {0x1B}},
        {"   10<", {0x1C}},
        {"   10 AND ", {0x1D}},
        {"   10 OR ", {0x1E}},
        {"   10 MOD ", {0x1F}},
        {"   10 ^ ", {0x20}},
        {"   10 PEEK ", {0x2E}},
        {"   10 RND ", {0x2F}},
        {"   10 SGN ", {0x30}},
        {"   10 ABS ", {0x31}},
        {"   10 PDL ", {0x32}},
        {"   10 RNDX ", {0x33}},
        {"   10 NOT ", {0x37}},
        {"   10 LEN(", {0x3B}},
        {"   10 ASC(", {0x3C}},
        {"   10 SCRN(", {0x3D}},
        {"   10$", {0x40}},
        // " $": its space only after a space that LIST added.
        {"   10$", {0x41}},
        {"   10 TEXT ", {0x4B}},
        {"   10 GR ", {0x4C}},
        {"   10 CALL ", {0x4D}},
        {"   10 TAB ", {0x50}},
        {"   10 END ", {0x51}},
        {"   10 FOR ", {0x55}},
        {"   10 TO ", {0x57}},
        {"   10 STEP ", {0x58}},
        {"   10 NEXT ", {0x59}},
        {"   10 RETURN ", {0x5B}},
        {"   10 GOSUB ", {0x5C}},
        {"   10 REM ", {0x5D}},
        {"   10 LET ", {0x5E}},
        {"   10 GOTO ", {0x5F}},
        {"   10 IF ", {0x60}},
        {"   10 POKE ", {0x64}},
        {"   10 COLOR=", {0x66}},
        {"   10 PLOT ", {0x67}},
        {"   10 HLIN ", {0x69}},
        {"   10 VLIN ", {0x6C}},
        {"   10 VTAB ", {0x6F}},
        {"   10 POP ", {0x77}},
        {"   10 NOTRACE ", {0x7A}},
        {"   10 TRACE ", {0x7D}},
        {"   10 PR#", {0x7E}},
        {"   10 IN#", {0x7F}},
        // The end token ends the line.
        {"   10", {}},
    };
    // Counts how often each value from 00 to 7F is tried. The final comparison wants exactly one
    // for each, so a value left out of the table fails as surely as one entered twice.
    std::vector<int> seen(0x80, 0);
    // The end token has no row with a value of its own; the row without tokens covers it, so it is
    // counted beforehand.
    seen[0x01] = 1;
    for (const Case& c : cases) {
        if (c.tokens.empty()) {
            EXPECT_EQ(listIntegerLine(10, {}), c.listed);
        }
        for (const uint8_t token : c.tokens) {
            EXPECT_EQ(listIntegerLine(10, {token}), c.listed) << static_cast<int>(token);
            ++seen[token];
        }
    }
    EXPECT_EQ(seen, std::vector<int>(0x80, 1));
}

TEST(IntegerLister, ListsLinesAsIntegerBasicsListPrintsThem) {
    struct Case {
        std::vector<uint8_t> body;
        const char* listed;
    };
    // A byte from B0 to B9 is a digit inside a name but otherwise starts a number, whose value
    // follows in two bytes, low byte first. In C1 B1 71 B2 02 00 the B1 belongs to the name A1,
    // while B2 after the = takes 02 00 as the value 2. Likewise 39 30 is $3039, or 12345, whatever
    // the prefix. Characters are stored with the high bit set, so E1 lists as a.
    const Case cases[] = {
        // PRINT "HI":GOTO 10; REM HELLO typed, its blank stored.
        {{0x61, 0x28, 0xC8, 0xC9, 0x29, 0x03, 0x5F, 0xB1, 0x0A, 0x00},
         "   10 PRINT \"HI\": GOTO 10"},
        {{0x5D, 0xA0, 0xC8, 0xC5, 0xCC, 0xCC, 0xCF}, "   10 REM  HELLO"},
        {{0xD8, 0x71, 0x36, 0xB5, 0x05, 0x00}, "   10 X=-5"},
        {{0x60, 0xC1, 0x19, 0xC2, 0x24, 0xB1, 0x64, 0x00}, "   10 IF A>B THEN 100"},
        // No second space after THEN's.
        {{0x60, 0xC1, 0x25, 0x61, 0x28, 0xD9, 0x29}, "   10 IF A THEN PRINT \"Y\""},
        {{0x4F, 0xC1, 0x34, 0xB1, 0x0A, 0x00, 0x72, 0x43, 0xC2, 0x40, 0x22, 0xB5, 0x05, 0x00, 0x72},
         "   10 DIM A(10),B$(5)"},
        {{0x55, 0xC9, 0x56, 0xB1, 0x01, 0x00, 0x57, 0xB1, 0x0A, 0x00, 0x58, 0xB2, 0x02, 0x00},
         "   10 FOR I=1 TO 10 STEP 2"},
        {{0xD8, 0x71, 0x37, 0xD9}, "   10 X= NOT Y"},
        {{0x51, 0x51}, "   10 END END "},
        {{0x51, 0x41}, "   10 END  $"},
        {{0xC1, 0x41}, "   10 A$"},
        // Names: digits in them, a space before them only after the line
        // number or a number with prefix $80.
        {{0xC1, 0xB1, 0x71, 0xB2, 0x02, 0x00}, "   10 A1=2"},
        {{0x62, 0xD4, 0xCF, 0xD4, 0xC1, 0xCC}, "   10 PRINT TOTAL"},
        {{0x5F, 0x80, 0x05, 0x00, 0xC1}, "   10 GOTO 5 A"},
        {{0x5F, 0xB5, 0x05, 0x00, 0xC1}, "   10 GOTO 5A"},
        {{0x5F, 0xBF, 0x05, 0x00, 0xC1}, "   10 GOTO 5A"},
        // Numbers with every kind of prefix, unsigned.
        {{0x5F, 0x80, 0x39, 0x30}, "   10 GOTO 12345"},
        {{0x5F, 0x9F, 0x39, 0x30}, "   10 GOTO 12345"},
        {{0x5F, 0xA0, 0x39, 0x30}, "   10 GOTO 12345"},
        {{0x5F, 0xB0, 0x00, 0x00}, "   10 GOTO 0"},
        {{0x5F, 0xB9, 0xFF, 0x7F}, "   10 GOTO 32767"},
        {{0x5F, 0xB3, 0x00, 0x80}, "   10 GOTO 32768"},
        {{0x5F, 0xBF, 0xFF, 0xFF}, "   10 GOTO 65535"},
        // Strings and REM text: control characters, `{` and DEL as {$XX},
        // the others as they are.
        {{0x61, 0x28, 0x87, 0xC1, 0x9F, 0x80, 0x29}, "   10 PRINT \"{$87}A{$9F}{$80}\""},
        {{0x61, 0x28, 0xFB, 0xFF, 0xE1, 0xDF, 0xA0, 0xDB, 0x29}, "   10 PRINT \"{$FB}{$FF}a_ [\""},
        {{0x5D, 0x88, 0xA0, 0xBA, 0xA2}, "   10 REM {$88} :\""},
        {{0x61, 0x28, 0x29, 0x03, 0x63}, "   10 PRINT \"\": PRINT "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listIntegerLine(10, c.body), c.listed) << c.listed;
    }
}

TEST(IntegerLister, RightAlignsTheLineNumberInFiveColumns) {
    // The lines lie end to end with nothing between them, so each length byte must lead the lister
    // to the next line: these begin at offsets 0, 5, 10 and so on.
    std::vector<uint8_t> program;
    // 65535 is above the 32767 that typing a line allows, but a stored number can hold it, and it
    // must list unsigned and fill all five columns.
    for (const uint16_t number : {0, 7, 99, 1234, 32767, 65535}) {
        const std::vector<uint8_t> line = integerLine(number, {0x51});
        program.insert(program.end(), line.begin(), line.end());
    }
    const ProgramListing listing = listIntegerProgram(program);
    EXPECT_EQ(listing.lines, (std::vector<std::string>{"    0 END ", "    7 END ", "   99 END ",
                                                       " 1234 END ", "32767 END ", "65535 END "}));
    EXPECT_FALSE(listing.damage.has_value());
    // A program of no bytes is valid and lists as no lines.
    EXPECT_TRUE(listIntegerProgram({}).lines.empty());
}

TEST(IntegerLister, ListsADamagedProgramAsFarAsItParses) {
    const std::vector<uint8_t> end = integerLine(10, {0x51});
    const auto after = [&end](std::vector<uint8_t> rest) {
        std::vector<uint8_t> program = end;
        program.insert(program.end(), rest.begin(), rest.end());
        return program;
    };
    struct Case {
        std::vector<uint8_t> program;
        std::vector<std::string> lines;
        // The offset counts from the start of the program. midLine is false when the line fails
        // before its number is read, and then nothing of it is listed; when true, the part read so
        // far is the last entry of lines.
        ListingDamage damage;
    };
    // The offset is that of the element that fails, not of the byte missing from it. In 08 14 00
    // 5F B1 0A the bytes take offsets 5 to 10; the number begins with B1 at 9, so 9 is reported
    // and none of its digits are listed. The cut string has no such element: its last character,
    // at 10, is listed, and the damage is at 11, the program's end.
    const Case cases[] = {
        // A length under 4, and a line cut before its number.
        {after({0x03, 0x14, 0x00}), {"   10 END "}, {5, false}},
        {after({0x05, 0x14}), {"   10 END "}, {5, false}},
        // Cut in a string, and in a number's value.
        {after({0x0E, 0x14, 0x00, 0x61, 0x28, 0xC8}),
         {"   10 END ", "   20 PRINT \"H"},
         {11, true}},
        {after({0x08, 0x14, 0x00, 0x5F, 0xB1, 0x0A}), {"   10 END ", "   20 GOTO "}, {9, true}},
        // A number whose value would take the end token.
        {after({0x06, 0x14, 0x00, 0x5F, 0xB1, 0x01}), {"   10 END ", "   20 GOTO "}, {9, true}},
        // No end token at the length's end; an end token before it.
        {after({0x05, 0x14, 0x00, 0x51, 0x51}), {"   10 END ", "   20 END "}, {9, true}},
        {after({0x06, 0x14, 0x00, 0x01, 0x51, 0x01}), {"   10 END ", "   20"}, {8, true}},
    };
    for (const Case& c : cases) {
        const ProgramListing listing = listIntegerProgram(c.program);
        EXPECT_EQ(listing.lines, c.lines);
        // The checks below read through the optional, so the test must stop here if it is empty.
        ASSERT_TRUE(listing.damage.has_value());
        EXPECT_EQ(listing.damage->offset, c.damage.offset) << listing.lines.back();
        EXPECT_EQ(listing.damage->midLine, c.damage.midLine) << listing.lines.back();
    }
}

// Each keyword of the syntax table lists as its own text; " $" is $41's.
TEST(IntegerLister, TokenTextsAreTheSyntaxTablesKeywords) {
    // Guards against a loop that passes because it compared nothing. The grammar uses 109
    // different tokens below 80, and 22, 34 and 42 each stand in two rules, which makes 112.
    int keywords = 0;
    // Numbers without a rule give an empty span and add nothing to the count.
    for (int rule = 0; rule < kGrammarRuleCount; ++rule) {
        for (const GrammarAlternative alternative : integerGrammarRule(rule)) {
            for (const GrammarElement& element : alternative) {
                // Values from 80 up are the words in R29 that end a name, 85 to 8B. They are left
                // out because stored bytes in that range are characters or number prefixes, not
                // tokens.
                if (element.kind != GrammarElementKind::Keyword || element.value >= 0x80) {
                    continue;
                }
                // The grammar has a plain $ for 41, but the lister's text carries a space in
                // front, which it prints only after a space that it added itself.
                const std::string_view text =
                    element.value == 0x41 ? std::string_view(" $") : element.text;
                EXPECT_EQ(integerTokenText(element.value), text) << element.text;
                ++keywords;
            }
        }
    }
    // Those of the grammar text, the seven that end a name left out.
    EXPECT_EQ(keywords, 112);
    // The end token is no keyword of the grammar, so the loop does not reach it; it only ends a
    // line and has no text.
    EXPECT_EQ(integerTokenText(0x01), "");
}
