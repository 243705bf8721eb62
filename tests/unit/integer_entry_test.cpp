#include "basic/integer_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Bytes written as hex pairs with blanks between, "0E 0A 00".
std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream pairs(text);
    std::string pair;
    while (pairs >> pair) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return bytes;
}

std::string repeated(const std::string& text, size_t times) {
    std::string result;
    for (size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// Line 1 and the text, made without operator+, whose inlining GCC 12
// misreads at -O3 (-Wrestrict).
std::string lineOne(std::string text) {
    text.insert(0, 1, '1');
    return text;
}

// The stored form of line 10 with this body: len, 0A 00, body, 01.
std::vector<uint8_t> line10(const std::string& body) {
    std::vector<uint8_t> bytes = hex(body);
    bytes.insert(bytes.begin(), {static_cast<uint8_t>(bytes.size() + 4), 0x0A, 0x00});
    bytes.push_back(0x01);
    return bytes;
}

}  // namespace

// Each line is `10 ` and the text; the expected bytes are the body that the
// grammar gives, traced by hand through its ordered alternatives.
TEST(IntegerEntry, TokenizesEachLineAsTheMachineDoes) {
    struct Case {
        const char* typed;
        const char* body;
    };
    const Case cases[] = {
        // Every statement.
        {"END", "51"},
        {"INPUT X", "54 D8"},
        {"INPUT A$", "52 C1 40"},
        {"INPUT \"N\",N", "53 28 CE 29 27 CE"},
        {"INPUT X,A$", "54 D8 26 C1 40"},
        {"INPUT A$,X", "52 C1 40 27 D8"},
        {"FOR I=1 TO 10", "55 C9 56 B1 01 00 57 B1 0A 00"},
        {"FOR I=1 TO 10 STEP 2", "55 C9 56 B1 01 00 57 B1 0A 00 58 B2 02 00"},
        {"NEXT I", "59 C9"},
        {"NEXT I,J", "59 C9 5A CA"},
        {"RETURN", "5B"},
        {"GOSUB 100", "5C B1 64 00"},
        {"REM", "5D"},
        {"REM HI", "5D A0 C8 C9"},
        {"TEXT", "4B"},
        {"GR", "4C"},
        {"CALL -936", "4D 36 B9 A8 03"},
        {"DIM A(10)", "4F C1 34 B1 0A 00 72"},
        {"DIM A$(5)", "4E C1 40 22 B5 05 00 72"},
        {"DIM A(1),B$(2),C(3)",
         "4F C1 34 B1 01 00 72 43 C2 40 22 B2 02 00 72 44 C3 34 B3 03 00 72"},
        {"TAB 5", "50 B5 05 00"},
        {"LET X=1", "5E D8 71 B1 01 00"},
        {"GOTO 10", "5F B1 0A 00"},
        {"GOTO X", "5F D8"},
        {"IF X THEN 10", "60 D8 24 B1 0A 00"},
        {"IF X THEN PRINT", "60 D8 25 63"},
        {"IF X THEN X=1", "60 D8 25 D8 71 B1 01 00"},
        {"IF A$=\"X\" THEN 10", "60 C1 40 39 28 D8 29 24 B1 0A 00"},
        {"PRINT", "63"},
        {"PRINT \"HI\"", "61 28 C8 C9 29"},
        {"PRINT X", "62 D8"},
        {"PRINT A$", "61 C1 40"},
        {"PRINT X;", "62 D8 47"},
        {"PRINT \"A\";X", "61 28 C1 29 46 D8"},
        {"PRINT X;\"A\"", "62 D8 45 28 C1 29"},
        {"PRINT X,Y", "62 D8 49 D9"},
        {"PRINT X,\"A\"", "62 D8 48 28 C1 29"},
        {"PRINT X,", "62 D8 4A"},
        {"PRINT A$(1)", "61 C1 40 2A B1 01 00 72"},
        {"PRINT A$(1,2)", "61 C1 40 2A B1 01 00 23 B2 02 00 72"},
        {"POKE 768,0", "64 B7 00 03 65 B0 00 00"},
        {"COLOR=3", "66 B3 03 00"},
        {"PLOT 1,2", "67 B1 01 00 68 B2 02 00"},
        {"HLIN 1,2 AT 3", "69 B1 01 00 6A B2 02 00 6B B3 03 00"},
        {"VLIN 1,2 AT 3", "6C B1 01 00 6D B2 02 00 6E B3 03 00"},
        {"VTAB 5", "6F B5 05 00"},
        {"LIST", "76"},
        {"LIST 10", "74 B1 0A 00"},
        {"LIST 10,20", "74 B1 0A 00 75 B2 14 00"},
        {"POP", "77"},
        {"NODSP X", "79 D8"},
        {"NODSP A$", "78 C1 40"},
        {"NOTRACE", "7A"},
        {"DSP X", "7C D8"},
        {"DSP A$", "7B C1 40"},
        {"TRACE", "7D"},
        {"PR#6", "7E B6 06 00"},
        {"IN#2", "7F B2 02 00"},
        {"X=5", "D8 71 B5 05 00"},
        {"A$=\"HI\"", "C1 40 70 28 C8 C9 29"},
        {"A$=B$", "C1 40 70 C2 40"},
        {"A(1)=2", "C1 2D B1 01 00 72 71 B2 02 00"},
        {"A$(1)=\"X\"", "C1 40 42 B1 01 00 72 70 28 D8 29"},
        {"PRINT:PRINT", "63 03 63"},
        {"X=1:Y=2", "D8 71 B1 01 00 03 D9 71 B2 02 00"},
        // Every function, and the other starts of an expression.
        {"X=PEEK(1)", "D8 71 2E 3F B1 01 00 72"},
        {"X=RND(10)", "D8 71 2F 3F B1 0A 00 72"},
        {"X=SGN(X)", "D8 71 30 3F D8 72"},
        {"X=ABS(X)", "D8 71 31 3F D8 72"},
        {"X=PDL(0)", "D8 71 32 3F B0 00 00 72"},
        {"X=NOT Y", "D8 71 37 D9"},
        {"X=+1", "D8 71 35 B1 01 00"},
        {"X=LEN(A$)", "D8 71 3B C1 40 72"},
        {"X=ASC(A$)", "D8 71 3C C1 40 72"},
        {"X=SCRN(1,2)", "D8 71 3D B1 01 00 3E B2 02 00 72"},
        {"X=A(1)", "D8 71 C1 2D B1 01 00 72"},
        {"X=(1)", "D8 71 38 B1 01 00 72"},
        {"X=A$=\"B\"", "D8 71 C1 40 39 28 C2 29"},
        {"X=A$#\"B\"", "D8 71 C1 40 3A 28 C2 29"},
        // RND matches first, and R20 is not tried again: RNDX is a name.
        {"X=RNDX A(1)", "D8 71 D2 CE C4 D8 C1 2D B1 01 00 72"},
        // Every operator.
        {"X=A+B", "D8 71 C1 12 C2"},
        {"X=A-B", "D8 71 C1 13 C2"},
        {"X=A*B", "D8 71 C1 14 C2"},
        {"X=A/B", "D8 71 C1 15 C2"},
        {"X=A=B", "D8 71 C1 16 C2"},
        {"X=A#B", "D8 71 C1 17 C2"},
        {"X=A>=B", "D8 71 C1 18 C2"},
        {"X=A>B", "D8 71 C1 19 C2"},
        {"X=A<=B", "D8 71 C1 1A C2"},
        {"X=A<>B", "D8 71 C1 1B C2"},
        {"X=A<B", "D8 71 C1 1C C2"},
        {"X=A AND B", "D8 71 C1 1D C2"},
        {"X=A OR B", "D8 71 C1 1E C2"},
        {"X=A MOD B", "D8 71 C1 1F C2"},
        {"X=A^B", "D8 71 C1 20 C2"},
        {"X=A+B*-C", "D8 71 C1 12 C2 14 36 C3"},
        // Names: keywords inside them, and the name's end before THEN, TO,
        // STEP, AND, OR, MOD and AT.
        {"TOTAL=1", "D4 CF D4 C1 CC 71 B1 01 00"},
        {"ANDY=1", "C1 CE C4 D9 71 B1 01 00"},
        {"X=TOTAL", "D8 71 D4 CF D4 C1 CC"},
        {"FOR I=ATOM", "55 C9 56 C1 57 CD"},
        {"FOR I=1 TO ASTEPB", "55 C9 56 B1 01 00 57 C1 58 C2"},
        {"X=AANDB", "D8 71 C1 1D C2"},
        {"X=BORC", "D8 71 C2 1E C3"},
        {"X=AMODB", "D8 71 C1 1F C2"},
        {"IF ATHEN 5", "60 C1 24 B5 05 00"},
        {"A1=B2", "C1 B1 71 C2 B2"},
        // Blanks are dropped everywhere but in strings and REM text.
        {"P R I N T X", "62 D8"},
        {"X=A B", "D8 71 C1 C2"},
        {"X=1 2 3", "D8 71 B1 7B 00"},
        {"  PRINT  X  ", "62 D8"},
        // Numbers: the first digit as typed, then the value.
        {"X=0", "D8 71 B0 00 00"},
        {"X=32767", "D8 71 B3 FF 7F"},
        {"X=007", "D8 71 B0 07 00"},
        {"X=0032767", "D8 71 B0 FF 7F"},
        {"X=-32767", "D8 71 36 B3 FF 7F"},
        // Lower case and `{|}~ come as capitals and @[\]^.
        {"print \"hi\"", "61 28 C8 C9 29"},
        {"x=a", "D8 71 C1"},
        {"PRINT \"a`{|}~\"", "61 28 C1 C0 DB DC DD DE 29"},
        // Strings and REM text keep blanks and control characters.
        {"PRINT \"A B\"", "61 28 C1 A0 C2 29"},
        {"PRINT \"\"", "61 28 29"},
        {"PRINT \" \"", "61 28 A0 29"},
        {"PRINT \"\x07\"", "61 28 87 29"},
        {"PRINT \"{$87}\"", "61 28 87 29"},
        {"PRINT \"{$07}\"", "61 28 87 29"},
        {"PRINT \"{$9F}{$80}{$00}\"", "61 28 9F 80 80 29"},
        {"PRINT \"{$8a}\"", "61 28 8A 29"},
        {"PRINT \"{$4}\"", "61 28 DB A4 B4 DD 29"},
        {"PRINT \"{\"", "61 28 DB 29"},
        {"REM  {$87}A B", "5D A0 A0 87 C1 A0 C2"},
        {"REM \"HI\":PRINT", "5D A0 A2 C8 C9 A2 BA D0 D2 C9 CE D4"},
        {"REM{$9B}", "5D 9B"},
        // Elsewhere control characters are blanks, edit keys given as
        // {$XX} too.
        {"PRINT{$87} X", "62 D8"},
        {"PRINT\x07X", "62 D8"},
        {"PRINT{$88}X", "62 D8"},
    };
    for (const Case& c : cases) {
        const IntegerLine line = tokenizeIntegerLine(std::string("10 ") + c.typed);
        ASSERT_EQ(line.status, IntegerLineStatus::Tokenized) << c.typed << " at " << line.column;
        EXPECT_EQ(line.bytes, line10(c.body)) << c.typed;
    }
}

TEST(IntegerEntry, StoresTheExamplesCheckedOnTheMachine) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"10 PRINT \"HI\":GOTO 10", "0E 0A 00 61 28 C8 C9 29 03 5F B1 0A 00 01"},
        {"20 X=-5", "0A 14 00 D8 71 36 B5 05 00 01"},
        {"40 IF A>B THEN 100", "0C 28 00 60 C1 19 C2 24 B1 64 00 01"},
        {"50 IF A THEN PRINT \"Y\"", "0B 32 00 60 C1 25 61 28 D9 29 01"},
        {"90 DIM A(10),B$(5)", "13 5A 00 4F C1 34 B1 0A 00 72 43 C2 40 22 B5 05 00 72 01"},
        {"70 REM  HELLO", "0C 46 00 5D A0 A0 C8 C5 CC CC CF 01"},
        // Line numbers: spaces and leading zeros, both ends of the range,
        // and a bare number.
        {"1 0 END", "05 0A 00 51 01"},
        {"00010 END", "05 0A 00 51 01"},
        {"0 END", "05 00 00 51 01"},
        {"32767 END", "05 FF 7F 51 01"},
        {"  10  ", "04 0A 00 01"},
    };
    for (const Case& c : cases) {
        const IntegerLine line = tokenizeIntegerLine(c.typed);
        ASSERT_EQ(line.status, IntegerLineStatus::Tokenized) << c.typed;
        EXPECT_EQ(line.bytes, hex(c.stored)) << c.typed;
        EXPECT_EQ(integerLineNumber(line.bytes), line.bytes[1] | line.bytes[2] << 8) << c.typed;
    }
}

// Columns count the text from 1; a fault of the parse points at the first
// character, not blank, after the furthest one consumed.
TEST(IntegerEntry, RefusesFaultyLinesWhereTheFaultIs) {
    struct Case {
        std::string typed;
        IntegerLineStatus status;
        size_t column;
    };
    using S = IntegerLineStatus;
    const Case cases[] = {
        // A name ends before AT: C, then AT, where = was wanted.
        {"30 CAT=1", S::SyntaxErr, 5},
        {"30 PRINT CAT", S::SyntaxErr, 11},
        {"30 X=ATOM", S::SyntaxErr, 7},
        // PRINT A$ matched, and R2 is never entered again.
        {"10 PRINT A$=\"X\"", S::SyntaxErr, 12},
        {"10 X=5)", S::SyntaxErr, 7},
        {"10 X=5 ) ", S::SyntaxErr, 8},
        {"10 PRINT \"HI", S::SyntaxErr, 13},
        {"10 GOTO", S::SyntaxErr, 8},
        // A ! on a keyword that fails past its first character fails its
        // alternative: STEP's alternative, then the line.
        {"10 FOR I=1 TO 2 STOP", S::SyntaxErr, 17},
        {"10 INPUT \"N\";N", S::SyntaxErr, 13},
        {"PRINT 1", S::NoLineNumber, 1},
        {"  X=1", S::NoLineNumber, 3},
        {"{$87}X", S::NoLineNumber, 6},
        {"10 PRINT \"\x08\"", S::Untypable, 11},
        {"10 PRINT \"\x15\"", S::Untypable, 11},
        {"10 PRINT \"\x18\"", S::Untypable, 11},
        {"10 PRINT \"\x1B\"", S::Untypable, 11},
        {"10 PRINT \"\r\"", S::Untypable, 11},
        {"10 PRINT \"\x7F\"", S::Untypable, 11},
        {"10 PRINT \"_\"", S::Untypable, 11},
        {"10 A_B=1", S::Untypable, 5},
        {"10 PRINT \"\xC3\xA9\"", S::Untypable, 11},
        {"10 PRINT \"{$41}\"", S::BadBraceEscape, 11},
        {"10 PRINT \"{$A0}\"", S::BadBraceEscape, 11},
        {"10 PRINT \"{$20}\"", S::BadBraceEscape, 11},
        {"10 PRINT \"{$7B}\"", S::BadBraceEscape, 11},
    };
    for (const Case& c : cases) {
        const IntegerLine line = tokenizeIntegerLine(c.typed);
        EXPECT_EQ(line.status, c.status) << c.typed;
        EXPECT_EQ(line.column, c.column) << c.typed;
        EXPECT_TRUE(line.bytes.empty()) << c.typed;
    }
}

TEST(IntegerEntry, NamesTheCharacterThatCannotBeTyped) {
    struct Case {
        const char* typed;
        IntegerLineStatus status;
        uint8_t character;
        UntypableKind kind;
    };
    using S = IntegerLineStatus;
    using K = UntypableKind;
    const Case cases[] = {
        {"10 REM \x08", S::Untypable, 0x08, K::EditKey},
        {"10 REM \x1B", S::Untypable, 0x1B, K::EditKey},
        {"10 REM \r", S::Untypable, 0x0D, K::Return},
        {"10 REM \x7F", S::Untypable, 0x7F, K::EndMark},
        {"10 REM _", S::Untypable, '_', K::EndMark},
        {"10 REM \xA0", S::Untypable, 0xA0, K::NotAscii},
        {"10 REM {$DF}", S::BadBraceEscape, 0xDF, K::EditKey},
    };
    for (const Case& c : cases) {
        const IntegerLine line = tokenizeIntegerLine(c.typed);
        EXPECT_EQ(line.status, c.status) << c.typed;
        EXPECT_EQ(line.character, c.character) << c.typed;
        if (c.status == S::Untypable) {
            EXPECT_EQ(line.untypable, c.kind) << c.typed;
        }
    }
}

TEST(IntegerEntry, NamesTheNumberOver32767) {
    struct Case {
        const char* typed;
        const char* number;
        size_t numberColumn;
    };
    const Case cases[] = {
        {"10 X=32768", "32768", 6},
        {"10 X=3 2 7 6 8", "32768", 6},
        {"10 X=99999999999", "99999999999", 6},
        {"10 X=65536", "65536", 6},
        {"40000 END", "40000", 1},
        {"10 GOTO 1:X=0032768", "0032768", 13},
    };
    for (const Case& c : cases) {
        const IntegerLine line = tokenizeIntegerLine(c.typed);
        EXPECT_EQ(line.status, IntegerLineStatus::Over32767) << c.typed;
        EXPECT_EQ(line.number, c.number) << c.typed;
        EXPECT_EQ(line.numberColumn, c.numberColumn) << c.typed;
    }
    // Its column is the rule's: after the furthest character consumed.
    EXPECT_EQ(tokenizeIntegerLine("10 X=32768").column, 11u);
}

TEST(IntegerEntry, BlankLinesStoreNothing) {
    for (const char* typed : {"", "   ", "{$87} {$9F}", "\x07 \x07", "{$88}"}) {
        const IntegerLine line = tokenizeIntegerLine(typed);
        EXPECT_EQ(line.status, IntegerLineStatus::Blank) << typed;
        EXPECT_TRUE(line.bytes.empty()) << typed;
    }
}

// The keys that edit a line or end it can only be given as {$XX}; stored in
// strings and REM text, each is named for a note. Elsewhere they are blanks.
TEST(IntegerEntry, ReportsStoredKeysThatTypingCannotGive) {
    const IntegerLine line =
        tokenizeIntegerLine("10 PRINT \"{$88}{$87}{$15}\":PRINT{$98}:REM {$98}{$9B}{$8D}");
    ASSERT_EQ(line.status, IntegerLineStatus::Tokenized);
    EXPECT_EQ(line.bytes, line10("61 28 88 87 95 29 03 63 03 5D A0 98 9B 8D"));
    const std::vector<std::pair<size_t, uint8_t>> expected = {
        {11, 0x88}, {21, 0x95}, {43, 0x98}, {48, 0x9B}, {53, 0x8D}};
    std::vector<std::pair<size_t, uint8_t>> keys;
    for (const StoredKey& key : line.storedKeys) {
        keys.push_back({key.column, key.key});
    }
    EXPECT_EQ(keys, expected);
}

// The token buffer holds 255 - L bytes, L counting every typed character;
// `10 REM` and 122 letters need 127 bytes, and leave 127.
TEST(IntegerEntry, TokenBufferHoldsWhatTheTypedCharactersLeave) {
    const std::string letters = repeated("A", 122);
    const IntegerLine fits = tokenizeIntegerLine("10 REM" + letters);
    ASSERT_EQ(fits.status, IntegerLineStatus::Tokenized);
    EXPECT_EQ(fits.bytes.size(), 127u);
    EXPECT_EQ(fits.bytes, line10("5D " + repeated("C1 ", 122)));

    // One blank more leaves one byte less: the end token no longer fits.
    const IntegerLine over = tokenizeIntegerLine("10  REM" + letters);
    EXPECT_EQ(over.status, IntegerLineStatus::TooLong);
    EXPECT_EQ(over.column, 130u);
}

TEST(IntegerEntry, LinesEndAt255Characters) {
    struct Case {
        std::string typed;
        IntegerLineStatus status;
        size_t column;
    };
    using S = IntegerLineStatus;
    const std::string escapes = repeated("{$87}", 254);
    const Case cases[] = {
        // A bare number takes 4 bytes: 251 characters leave them.
        {lineOne(repeated(" ", 250)), S::Tokenized, 0},
        {lineOne(repeated(" ", 251)), S::TooLong, 253},
        // 255 characters leave no byte at all.
        {lineOne(repeated(" ", 254)), S::TooLong, 256},
        {lineOne(repeated(" ", 255)), S::LineTooLong, 256},
        // A {$XX} is one character.
        {lineOne(escapes), S::TooLong, 1 + 254 * 5 + 1},
        {lineOne(escapes + "{$87}"), S::LineTooLong, 1 + 254 * 5 + 1},
        // The 256th character cancels the line, whatever it holds.
        {repeated("1", 300), S::LineTooLong, 256},
    };
    for (const Case& c : cases) {
        const IntegerLine line = tokenizeIntegerLine(c.typed);
        EXPECT_EQ(line.status, c.status) << c.typed.size();
        if (c.status == S::Tokenized) {
            EXPECT_EQ(line.bytes, hex("04 01 00 01"));
        } else {
            EXPECT_EQ(line.column, c.column) << c.typed.size();
        }
        if (c.status == S::LineTooLong) {
            EXPECT_EQ(line.typedLength, c.typed.size() == 300 ? 300u : 256u) << c.typed.size();
        }
    }
}

// Counting R31 as frame 1, X=... is in R7 at frame 4; each minus sign takes
// R21 a frame deeper, each parenthesis two; the last number's R0 and R15
// take two more. Frame 33 is one too many.
TEST(IntegerEntry, NestingEndsAtFrame32) {
    const IntegerLine minus25 = tokenizeIntegerLine("10 X=" + repeated("-", 25) + "1");
    ASSERT_EQ(minus25.status, IntegerLineStatus::Tokenized);
    EXPECT_EQ(minus25.bytes, line10("D8 71 " + repeated("36 ", 25) + "B1 01 00"));
    EXPECT_EQ(tokenizeIntegerLine("10 X=" + repeated("-", 26) + "1").status,
              IntegerLineStatus::TooLong);

    const IntegerLine parentheses12 =
        tokenizeIntegerLine("10 X=-" + repeated("(", 12) + "1" + repeated(")", 12));
    ASSERT_EQ(parentheses12.status, IntegerLineStatus::Tokenized);
    EXPECT_EQ(parentheses12.bytes,
              line10("D8 71 36 " + repeated("38 ", 12) + "B1 01 00 " + repeated("72 ", 12)));
    const IntegerLine parentheses13 =
        tokenizeIntegerLine("10 X=-" + repeated("(", 13) + "1" + repeated(")", 13));
    EXPECT_EQ(parentheses13.status, IntegerLineStatus::TooLong);
    // At the 13th parenthesis, the last one consumed.
    EXPECT_EQ(parentheses13.column, 20u);
}

TEST(IntegerEntry, EditsLinesAsTypingThemWould) {
    IntegerProgramEntry program;
    using O = IntegerStoreOutcome;
    struct Step {
        const char* typed;
        IntegerStoreOutcome outcome;
    };
    const Step steps[] = {
        {"20 END", O::Inserted},     {"10 PRINT", O::Inserted},
        {"20 GOTO 10", O::Replaced}, {"10", O::Deleted},
        {"5 END", O::Inserted},      {"15 END", O::Inserted},
        {"30", O::DeletedNothing},   {"15 X=", O::NotEntered},
        {"", O::NotEntered},         {"16 REM {$88}", O::Inserted},
        {"16", O::Deleted},          {"17 REM {$98}", O::Inserted},
    };
    size_t sourceLine = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(program.enter(step.typed, ++sourceLine).outcome, step.outcome) << step.typed;
    }
    EXPECT_EQ(program.program(), hex("05 05 00 51 01  05 0F 00 51 01  07 11 00 5D A0 98 01"
                                     "  08 14 00 5F B1 0A 00 01"));
    EXPECT_EQ(program.lineCount(), 4u);
    EXPECT_EQ(program.programSize(), 25u);

    using N = IntegerNoteKind;
    struct Note {
        IntegerNoteKind kind;
        size_t sourceLine;
        uint16_t basicLine;
        size_t otherSourceLine;
        uint16_t otherBasicLine;
    };
    const Note expected[] = {
        {N::BelowPrevious, 2, 10, 1, 20}, {N::Replaced, 3, 20, 1, 0},
        {N::BelowPrevious, 4, 10, 3, 20}, {N::Deleted, 4, 10, 2, 0},
        {N::BelowPrevious, 5, 5, 4, 10},  {N::BelowPrevious, 10, 16, 7, 30},
        {N::Deleted, 11, 16, 10, 0},      {N::StoredKey, 12, 17, 0, 0},
    };
    // The stored key of line 16 went with it.
    const std::vector<IntegerEntryNote> notes = program.notes();
    ASSERT_EQ(notes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const IntegerEntryNote& note = notes[i];
        EXPECT_EQ(note.kind, expected[i].kind) << i;
        EXPECT_EQ(note.sourceLine, expected[i].sourceLine) << i;
        EXPECT_EQ(note.basicLine, expected[i].basicLine) << i;
        EXPECT_EQ(note.otherSourceLine, expected[i].otherSourceLine) << i;
        EXPECT_EQ(note.otherBasicLine, expected[i].otherBasicLine) << i;
    }
    EXPECT_EQ(notes[7].key.key, 0x98);
    EXPECT_EQ(notes[7].key.column, 8u);
}

// Only the first 20 notes are kept, in the order entered, a stored key's
// among the edits'; all are counted.
TEST(IntegerEntry, KeepsTheFirst20NotesAndCountsThemAll) {
    IntegerProgramEntry program;
    program.enter("5 REM {$88}", 1);
    for (size_t line = 2; line <= 26; ++line) {
        program.enter("1 END", line);
    }
    const std::vector<IntegerEntryNote> notes = program.notes();
    ASSERT_EQ(notes.size(), 20u);
    EXPECT_EQ(notes[0].kind, IntegerNoteKind::StoredKey);
    EXPECT_EQ(notes[1].kind, IntegerNoteKind::BelowPrevious);
    EXPECT_EQ(notes[2].kind, IntegerNoteKind::Replaced);
    EXPECT_EQ(notes[19].sourceLine, 20u);
    EXPECT_EQ(program.noteCount(), 26u);
    // Deleted, the line takes its key's note with it.
    program.enter("5", 27);
    EXPECT_EQ(program.noteCount(), 26u);
    EXPECT_EQ(program.notes()[0].kind, IntegerNoteKind::BelowPrevious);
}

// Lines fill memory from HIMEM down to LOMEM, $800, and not one byte below.
TEST(IntegerEntry, MemoryIsFullBelowLomem) {
    for (const int32_t himem : {kIntegerHimem, kIntegerHimemWithDos}) {
        const auto room = static_cast<size_t>(himem - 0x800);
        IntegerProgramEntry program(himem);
        // REM lines of 105 bytes: 100 letters, REM, number and end.
        const std::string letters = repeated("A", 100);
        size_t lines = 0;
        for (; program.programSize() + 105 <= room; ++lines) {
            ASSERT_EQ(program.enter(std::to_string(lines + 1) + " REM" + letters, lines).outcome,
                      IntegerStoreOutcome::Inserted);
        }
        const size_t left = room - program.programSize();
        ASSERT_GE(left, 6u);
        const std::string last = std::to_string(lines + 1) + " REM";
        // One byte more than is left, then exactly what is left.
        EXPECT_EQ(program.enter(last + repeated("B", left - 4), lines).outcome,
                  IntegerStoreOutcome::MemFull);
        EXPECT_EQ(program.enter(last + repeated("B", left - 5), lines).outcome,
                  IntegerStoreOutcome::Inserted);
        EXPECT_EQ(program.programSize(), room);
        EXPECT_EQ(program.program().size(), room);
        EXPECT_EQ(program.enter("9999 END", lines).outcome, IntegerStoreOutcome::MemFull);
        // Retyped one byte longer, the line is deleted and not stored.
        EXPECT_EQ(program.enter(last + repeated("C", left - 4), lines).outcome,
                  IntegerStoreOutcome::MemFull);
        EXPECT_EQ(program.programSize(), room - left);
        EXPECT_EQ(program.lineCount(), lines);
    }
}
