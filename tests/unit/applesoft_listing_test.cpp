#include "basic/applesoft_listing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// Readable failures: what a refusal or a note holds.
void PrintTo(const ListingError& error, std::ostream* out) {
    *out << "{fault " << static_cast<int>(error.fault) << ", line " << error.listingLine
         << ", column " << error.column << ", byte " << static_cast<int>(error.byte) << ", U+"
         << std::hex << error.codePoint << std::dec << ", " << error.characters
         << " characters, digits \"" << error.digits << "\"}";
}

void PrintTo(const ListingNote& note, std::ostream* out) {
    *out << "{kind " << static_cast<int>(note.kind) << ", line " << note.listingLine
         << ", BASIC line " << note.number << ", keyword \"" << note.keyword << "\", earlier line "
         << note.earlierListingLine << "}";
}

namespace {

ApplesoftListing tokenize(const std::string& text) {
    return tokenizeApplesoftListing(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// The tokens that the cases below name, with their values on the machine.
const std::map<std::string, uint8_t> kTokens = {
    {"END", 0x80},   {"FOR", 0x81}, {"DATA", 0x83},  {"DRAW", 0x94},    {"CALL", 0x8C},
    {"HGR2", 0x90},  {"HGR", 0x91}, {"HOME", 0x97},  {"NOTRACE", 0x9C}, {"HIMEM:", 0xA3},
    {"ONERR", 0xA5}, {"LET", 0xAA}, {"GOTO", 0xAB},  {"IF", 0xAD},      {"GOSUB", 0xB0},
    {"REM", 0xB2},   {"ON", 0xB4},  {"PRINT", 0xBA}, {"TO", 0xC1},      {"THEN", 0xC4},
    {"AT", 0xC5},    {"NOT", 0xC6}, {"+", 0xC8},     {"-", 0xC9},       {"^", 0xCC},
    {"OR", 0xCE},    {">", 0xCF},   {"=", 0xD0},     {"FRE", 0xD6},     {"ATN", 0xE1},
    {"NEXT", 0x82},  {"<", 0xD1},
};

// Stored bytes written as in the cases: tokens in braces, a byte by its hex
// digits as <XX>, every other character as it is stored.
std::vector<uint8_t> stored(const std::string& notation) {
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < notation.size(); ++at) {
        if (notation[at] == '<') {
            bytes.push_back(
                static_cast<uint8_t>(std::stoi(notation.substr(at + 1, 2), nullptr, 16)));
            at += 3;
            continue;
        }
        if (notation[at] != '{') {
            bytes.push_back(static_cast<uint8_t>(notation[at]));
            continue;
        }
        const size_t close = notation.find('}', at + 1);
        bytes.push_back(kTokens.at(notation.substr(at + 1, close - at - 1)));
        at = close;
    }
    return bytes;
}

// The body that typing `10 <typed>` stores, checked to stand in a one-line
// image: link to $801 + its length, line 10, the body, 00, then 00 00.
std::vector<uint8_t> storedBody(const std::string& typed) {
    const ApplesoftListing listing = tokenize("10 " + typed + "\n");
    EXPECT_TRUE(listing.tokenized()) << typed << ": " << testing::PrintToString(listing.errors);
    if (!listing.tokenized() || listing.image.size() < 7) {
        return {};
    }
    const std::vector<uint8_t>& image = listing.image;
    const size_t end = image.size() - 2;
    EXPECT_EQ(listing.lineCount, 1) << typed;
    EXPECT_EQ(image[0] | image[1] << 8, 0x801 + end) << typed;
    EXPECT_EQ(image[2], 10) << typed;
    EXPECT_EQ(image[3], 0) << typed;
    EXPECT_EQ(image[end - 1], 0) << typed;
    EXPECT_EQ(image[end], 0) << typed;
    EXPECT_EQ(image[end + 1], 0) << typed;
    return {image.begin() + 4, image.begin() + static_cast<std::ptrdiff_t>(end) - 1};
}

}  // namespace

TEST(ApplesoftListing, StoresEachLineAsTheMachineDoes) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"FORMATION=5", "{FOR}M{AT}I{ON}{=}5"},
        {"IF A THEN 20", "{IF}{AT}HEN20"},
        {"FOR I = A TO B", "{FOR}I{=}A{TO}B"},
        {"FOR I=ATOB", "{FOR}I{=}A{TO}B"},
        {"IF LS > LE THEN 5", "{IF}LS{>}{LET}HEN5"},
        {"SCORE=1", "SC{OR}E{=}1"},
        {"TOTAL=1", "{TO}TAL{=}1"},
        {"HGR 2", "{HGR2}"},
        {"NOT RACE", "{NOTRACE}"},
        {"ON ERR GO TO 9", "{ONERR}{GOTO}9"},
        {"PREMIUM=1:PRINT", "P{REM}IUM=1:PRINT"},
        {"UPDATA=1", "UP{DATA}=1"},
        {"FRED=1", "{FRE}D{=}1"},
        {"HOMER", "{HOME}R"},
        {"COLOR 3", "COL{OR}3"},
        {"TAB 5", "TAB5"},
        {"PR 6", "PR6"},
        {"X=1.5E+2", "X{=}1.5E{+}2"},
        {"CALL -151", "{CALL}{-}151"},
        {"A?B", "A{PRINT}B"},
        {"DATA 1, 2 ,\"A:B\", C :X=1", "{DATA} 1, 2 ,\"A:B\", C :X{=}1"},
        {"print \"hi\"", "{PRINT}\"HI\""},
        {"P R I N T", "{PRINT}"},
        {"AT N(1)", "{AT}N(1)"},
        {"A TN(1)", "{ATN}(1)"},
        // Blanks inside a keyword, also before its last sign.
        {"G O S U B 100", "{GOSUB}100"},
        {"HIMEM :8192", "{HIMEM:}8192"},
        // A string without its closing quote runs to the line's end.
        {"PRINT \"A:B", "{PRINT}\"A:B"},
        {"PRINT \"X: REM ?", "{PRINT}\"X: REM ?"},
        {"PRINT \"?\";?", "{PRINT}\"?\";{PRINT}"},
        // REM keeps the rest of the line, colons and blanks included.
        {"X=1:REM  A:PRINT B ", "X{=}1:{REM}  A:PRINT B "},
        // DATA keeps blanks and letters up to a colon outside quotes.
        {"DATA \"A:B\" PRINT ?", "{DATA} \"A:B\" PRINT ?"},
        {"DATA A:PRINT B", "{DATA} A:{PRINT}B"},
        {"DATA 1  ", "{DATA} 1  "},
        // The first keyword in the table wins.
        {"ONX GOTO 1", "{ON}X{GOTO}1"},
        {"HGR:X=2", "{HGR}:X{=}2"},
        // AT at the line's end, and AT straight before N or O.
        {"PRINT AT", "{PRINT}{AT}"},
        {"X=ATO", "X{=}A{TO}"},
        // Lower case and `{|}~ take their upper-case column everywhere.
        {"rem a`{|}~", "{REM} A@[\\]^"},
        {"x=2~3", "X{=}2{^}3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storedBody(c.typed), stored(c.stored)) << c.typed;
    }
}

// {$XX} stores the byte XX as it is, wherever it stands, as no typed
// character would: never folded, and never read as a blank, a quote, a colon
// or a keyword's letter. A { that starts no {$XX} is typed as before.
TEST(ApplesoftListing, StoresEachByteEscapeAsItsByte) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        // Control characters, as LIST's listing writes them.
        {"PRINT \"{$07}{$1F}\"", "{PRINT}\"<07><1F>\""},
        {"REM {$01}X{$7F}", "{REM} <01>X<7F>"},
        {"DATA {$0D}, 1", "{DATA} <0D>, 1"},
        {"X=1{$1B}", "X{=}1<1B>"},
        // `{`, which a IIe types as itself; the tokens past the table; hex
        // digits of either case.
        {"PRINT \"{$7B}\"", "{PRINT}\"<7B>\""},
        {"X{$EB}{$ff}", "X<EB><FF>"},
        {"{$ba}1", "<BA>1"},
        // Never a keyword's letter, a blank, a quote or a colon.
        {"PR{$49}NT", "PRINT"},
        {"X{$20}=1", "X {=}1"},
        {"{$22}PRINT", "\"{PRINT}"},
        {"PRINT \"A{$22}B\"", "{PRINT}\"A\"B\""},
        {"DATA A{$3A}PRINT", "{DATA} A:PRINT"},
        // A { that starts no {$XX} folds to [ as before.
        {"REM {X", "{REM} [X"},
        {"REM {$7B", "{REM} [$7B"},
        {"REM {$0G}", "{REM} [$0G]"},
        {"REM {$ 7B}", "{REM} [$ 7B]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storedBody(c.typed), stored(c.stored)) << c.typed;
    }
    // Each {$XX} is one character of the 239 kept of a typed line.
    const std::string escapes = "{$07}{$07}{$07}{$07}";
    const std::string longest = "10 REM" + std::string(229, 'X') + escapes;
    EXPECT_TRUE(tokenize(longest + "\n").tokenized());
    EXPECT_EQ(tokenize(longest + "X\n").errors,
              (std::vector<ListingError>{
                  {.fault = ListingFault::LineTooLong, .listingLine = 1, .characters = 240}}));
}

// The keywords in their token order, each typed alone: no earlier keyword
// takes it, and its token is 0x80 plus its place.
TEST(ApplesoftListing, EveryKeywordAloneGivesItsOwnToken) {
    const char* const keywords[] = {
        "END",     "FOR",     "NEXT",   "DATA",    "INPUT",  "DEL",    "DIM",    "READ",   "GR",
        "TEXT",    "PR#",     "IN#",    "CALL",    "PLOT",   "HLIN",   "VLIN",   "HGR2",   "HGR",
        "HCOLOR=", "HPLOT",   "DRAW",   "XDRAW",   "HTAB",   "HOME",   "ROT=",   "SCALE=", "SHLOAD",
        "TRACE",   "NOTRACE", "NORMAL", "INVERSE", "FLASH",  "COLOR=", "POP",    "VTAB",   "HIMEM:",
        "LOMEM:",  "ONERR",   "RESUME", "RECALL",  "STORE",  "SPEED=", "LET",    "GOTO",   "RUN",
        "IF",      "RESTORE", "&",      "GOSUB",   "RETURN", "REM",    "STOP",   "ON",     "WAIT",
        "LOAD",    "SAVE",    "DEF",    "POKE",    "PRINT",  "CONT",   "LIST",   "CLEAR",  "GET",
        "NEW",     "TAB(",    "TO",     "FN",      "SPC(",   "THEN",   "AT",     "NOT",    "STEP",
        "+",       "-",       "*",      "/",       "^",      "AND",    "OR",     ">",      "=",
        "<",       "SGN",     "INT",    "ABS",     "USR",    "FRE",    "SCRN(",  "PDL",    "POS",
        "SQR",     "RND",     "LOG",    "EXP",     "COS",    "SIN",    "TAN",    "ATN",    "PEEK",
        "LEN",     "STR$",    "VAL",    "ASC",     "CHR$",   "LEFT$",  "RIGHT$", "MID$",
    };
    ASSERT_EQ(std::size(keywords), 107u);
    for (size_t place = 0; place < std::size(keywords); ++place) {
        EXPECT_EQ(storedBody(keywords[place]),
                  std::vector<uint8_t>{static_cast<uint8_t>(0x80 + place)})
            << keywords[place];
    }
}

TEST(ApplesoftListing, NotesEachThenThatLostItsT) {
    struct Case {
        const char* typed;
        const char* stored;
        const char* keyword;  // the one that took the T, or none
    };
    const Case cases[] = {
        {"IF A THEN 20", "{IF}{AT}HEN20", "AT"},
        {"IF LS > LE THEN 5", "{IF}LS{>}{LET}HEN5", "LET"},
        {"IF NO THEN 5", "{IF}{NOT}HEN5", "NOT"},
        // The letters after HEN may start a keyword of their own.
        {"IF A THEN DRAW 1", "{IF}{AT}H{END}RAW1", "AT"},
        {"IF A THEN EXTRA=1", "{IF}{AT}HE{NEXT}RA{=}1", "AT"},
        {"IF (A) THEN 20", "{IF}(A){THEN}20", nullptr},
        {"IF A<>0 THEN 20", "{IF}A{<}{>}0{THEN}20", nullptr},
        {"FOR HEN=1 TO 2", "{FOR}HEN{=}1{TO}2", nullptr},
        {"REM A THEN", "{REM} A THEN", nullptr},
    };
    for (const Case& c : cases) {
        const ApplesoftListing listing = tokenize("\n1 END\n20 " + std::string(c.typed) + "\n");
        ASSERT_TRUE(listing.tokenized()) << c.typed;
        const std::vector<uint8_t> body(listing.image.begin() + 6 + 4, listing.image.end() - 3);
        EXPECT_EQ(body, stored(c.stored)) << c.typed;
        if (c.keyword == nullptr) {
            EXPECT_TRUE(listing.notes.empty()) << c.typed;
            continue;
        }
        const std::vector<ListingNote> expected = {{.kind = ListingNoteKind::ThenLostItsT,
                                                    .listingLine = 3,
                                                    .number = 20,
                                                    .keyword = c.keyword}};
        EXPECT_EQ(listing.notes, expected) << c.typed;
    }
}

// Lines are kept in number order whatever order they come in; a number typed
// again replaces its line, and alone deletes it. Notes name the file's lines.
TEST(ApplesoftListing, EditsLinesAsTypingThemWould) {
    const ApplesoftListing listing = tokenize(
        "30 END\n"
        "10 IF A THEN 30\n"
        "20 GOTO 10\n"
        "10 PRINT 2\n"
        "20\n"
        "25\n"
        "5 REM\n");
    ASSERT_TRUE(listing.tokenized()) << testing::PrintToString(listing.errors);
    EXPECT_EQ(listing.lineCount, 3);
    const std::vector<uint8_t> image = {
        0x07, 0x08, 5,  0, 0xB2, 0,       // 5 REM, at $801
        0x0E, 0x08, 10, 0, 0xBA, '2', 0,  // 10 PRINT 2, at $807
        0x14, 0x08, 30, 0, 0x80, 0,       // 30 END, at $80E
        0,    0,                          // the end, at $814
    };
    EXPECT_EQ(listing.image, image);
    // The THEN of the replaced line 10 is gone with it.
    const std::vector<ListingNote> notes = {
        {.kind = ListingNoteKind::Replaces,
         .listingLine = 4,
         .number = 10,
         .earlierListingLine = 2},
        {.kind = ListingNoteKind::Deletes, .listingLine = 5, .number = 20, .earlierListingLine = 3},
    };
    EXPECT_EQ(listing.notes, notes);
}

TEST(ApplesoftListing, ReadsLineNumbersAsTheMachineDoes) {
    struct Case {
        const char* line;
        int number;
    };
    const Case cases[] = {
        {"0 END", 0},
        {"63999 END", 63999},
        {"10 20 END", 1020},
        {"6 3 9 9 9END", 63999},
        {"0010 END", 10},
        {"   7 END", 7},
        {"000000000063999 END", 63999},
    };
    for (const Case& c : cases) {
        const ApplesoftListing listing = tokenize(std::string(c.line) + "\n");
        ASSERT_TRUE(listing.tokenized())
            << c.line << ": " << testing::PrintToString(listing.errors);
        EXPECT_EQ(listing.image,
                  (std::vector<uint8_t>{0x07, 0x08, static_cast<uint8_t>(c.number),
                                        static_cast<uint8_t>(c.number >> 8), 0x80, 0, 0, 0}))
            << c.line;
    }
    // The digits of "10 1" make line 101 with nothing after it: it deletes
    // the line 101 typed before.
    const ApplesoftListing deleted = tokenize("101 END\n5 END\n10 1\n");
    ASSERT_TRUE(deleted.tokenized());
    EXPECT_EQ(deleted.lineCount, 1);
    EXPECT_EQ(deleted.image[2], 5);
}

// The machine keeps 239 characters of a line, its number and blanks counted:
// a longer line would lose its end without a word.
TEST(ApplesoftListing, TakesLinesUpTo239Characters) {
    const std::string longest = "10 REM" + std::string(233, 'X');
    ASSERT_EQ(longest.size(), 239u);
    EXPECT_EQ(storedBody(longest.substr(3)).size(), 1u + 233u);
    const ApplesoftListing refused = tokenize("5 END\n" + longest + "X\n");
    EXPECT_FALSE(refused.tokenized());
    EXPECT_EQ(refused.errors,
              (std::vector<ListingError>{
                  {.fault = ListingFault::LineTooLong, .listingLine = 2, .characters = 240}}));
    // Blanks only are ignored on the machine, however many.
    const ApplesoftListing blanks = tokenize("10 END\n" + std::string(400, ' ') + "\n");
    EXPECT_TRUE(blanks.tokenized()) << testing::PrintToString(blanks.errors);
}

// LF, CR LF and CR each end a line; lines of blanks are skipped but counted.
TEST(ApplesoftListing, CountsTheFilesLinesWhateverTheirEnds) {
    const char* const listings[] = {
        "10 END\n\n  \nX\n",
        "10 END\r\n\r\n  \r\nX\r\n",
        "10 END\r\r  \rX",
        "10 END\n\r  \r\nX",
    };
    for (const char* text : listings) {
        EXPECT_EQ(
            tokenize(text).errors,
            (std::vector<ListingError>{{.fault = ListingFault::NoLineNumber, .listingLine = 4}}))
            << text;
    }
    const ApplesoftListing unended = tokenize("10 PRINT\r\n20 END");
    ASSERT_TRUE(unended.tokenized());
    EXPECT_EQ(unended.lineCount, 2);
}

TEST(ApplesoftListing, RefusesWhatTheMachineWouldNotStoreAsTyped) {
    using enum ListingFault;
    struct Case {
        std::string listing;
        ListingError error;
    };
    const Case cases[] = {
        {"10 END\n20 PRINT\tX\n", {.fault = Tab, .listingLine = 2, .column = 9, .byte = 0x09}},
        {"10 PRINT \"\x1B\"\n",
         {.fault = ControlCharacter, .listingLine = 1, .column = 11, .byte = 0x1B}},
        {"10 END\x7F\n", {.fault = ControlCharacter, .listingLine = 1, .column = 7, .byte = 0x7F}},
        {"10 END\n20 PRINT \"CAF\xC3\xA9\"\n",
         {.fault = NotPlainAscii, .listingLine = 2, .column = 14, .byte = 0xC3, .codePoint = 0xE9}},
        {"\xB1\xB0\xA0\xC5\xCE\xC4\x8D",
         {.fault = NotPlainAscii, .listingLine = 1, .column = 1, .byte = 0xB1}},
        {"\xEF\xBB\xBF"
         "10 END\n",
         {.fault = ByteOrderMark, .listingLine = 1, .column = 1}},
        {"10 END\n64000 END\n", {.fault = LineNumberTooLarge, .listingLine = 2, .digits = "64000"}},
        {"00 064 000 END\n", {.fault = LineNumberTooLarge, .listingLine = 1, .digits = "64000"}},
        {"99999999999999999999 END\n",
         {.fault = LineNumberTooLarge, .listingLine = 1, .digits = "99999999999999999999"}},
        {"10 END\n\n  PRINT 10\n", {.fault = NoLineNumber, .listingLine = 3}},
        {":10 END\n", {.fault = NoLineNumber, .listingLine = 1}},
        {"\n   \n", {.fault = NoProgramLine, .listingLine = 2}},
        {"10 END\n20\n10\n", {.fault = NoProgramLine, .listingLine = 3}},
        // A 00 would end the line in memory; a digit of {$XX} is no line number.
        {"10 PRINT \"{$00}\"\n", {.fault = ZeroByteEscape, .listingLine = 1, .column = 11}},
        {"{$31}0 END\n", {.fault = NoLineNumber, .listingLine = 1}},
    };
    for (const Case& c : cases) {
        const ApplesoftListing listing = tokenize(c.listing);
        EXPECT_FALSE(listing.tokenized()) << c.listing;
        EXPECT_EQ(listing.errors, std::vector<ListingError>{c.error}) << c.listing;
        EXPECT_EQ(listing.faultyLineCount, 1u) << c.listing;
        EXPECT_TRUE(listing.image.empty()) << c.listing;
        EXPECT_TRUE(listing.notes.empty()) << c.listing;
    }
}

TEST(ApplesoftListing, IsTextWithoutAZeroByte) {
    const std::vector<uint8_t> listing = bytesOf("10 PRINT \"HELLO\"\n20 END\n");
    EXPECT_TRUE(isTextListing(listing.data(), listing.size()));
    const std::vector<uint8_t> tokenized = {0x07, 0x08, 0x0A, 0x00, 0x80, 0x00, 0x00, 0x00};
    EXPECT_FALSE(isTextListing(tokenized.data(), tokenized.size()));
    const std::vector<uint8_t> zeroAtEnd = bytesOf(std::string("10 END\n") + '\0');
    EXPECT_FALSE(isTextListing(zeroAtEnd.data(), zeroAtEnd.size()));
}

// The example listing stores the same bytes as the tokenized example.
TEST(ApplesoftListing, ExampleListingStoresTheExampleProgram) {
    std::ifstream file(TAPE_EXAMPLES_DIR "/hello.bas", std::ios::binary);
    ASSERT_TRUE(file) << TAPE_EXAMPLES_DIR "/hello.bas";
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const ApplesoftListing listing = tokenize(text);
    ASSERT_TRUE(listing.tokenized()) << testing::PrintToString(listing.errors);
    EXPECT_EQ(listing.lineCount, 2);
    EXPECT_TRUE(listing.notes.empty());
    std::vector<uint8_t> image = {0x1D, 0x08, 0x0A, 0x00, 0xBA, '"'};
    const std::string greeting = "HELLO FROM TAPECAST!";
    image.insert(image.end(), greeting.begin(), greeting.end());
    const std::vector<uint8_t> rest = {'"', 0x00, 0x23, 0x08, 0x14, 0x00, 0x80, 0x00, 0x00, 0x00};
    image.insert(image.end(), rest.begin(), rest.end());
    EXPECT_EQ(listing.image, image);
}

// Every faulty line is found in one run, each by its first fault, in the
// file's order; past kKeptListingErrors they are only counted.
TEST(ApplesoftListing, FindsEveryFaultyLineAtOnce) {
    using enum ListingFault;
    const ApplesoftListing listing = tokenize(
        "\xEF\xBB\xBF"
        "10 END\n20 PRINT\t\"A\x01\"\nPRINT\n30 END\n99999 END\n");
    EXPECT_EQ(listing.errors,
              (std::vector<ListingError>{
                  {.fault = ByteOrderMark, .listingLine = 1, .column = 1},
                  {.fault = Tab, .listingLine = 2, .column = 9, .byte = 0x09},
                  {.fault = NoLineNumber, .listingLine = 3},
                  {.fault = LineNumberTooLarge, .listingLine = 5, .digits = "99999"},
              }));
    EXPECT_EQ(listing.faultyLineCount, 4u);
    EXPECT_TRUE(listing.image.empty());

    std::string faulty;
    for (int line = 1; line <= 25; ++line) {
        faulty += "10 END\nPRINT ";
        faulty += std::to_string(line);
        faulty += '\n';
    }
    const ApplesoftListing many = tokenize(faulty);
    ASSERT_EQ(many.errors.size(), kKeptListingErrors);
    EXPECT_EQ(many.faultyLineCount, 25u);
    EXPECT_EQ(many.errors.front().listingLine, 2u);
    EXPECT_EQ(many.errors.back().listingLine, 40u);
}

// A column counts characters: a valid UTF-8 sequence is one, and so is any
// other byte above 0x7F, read as Windows-1252. Sequences that UTF-8 forbids
// (overlong, surrogates, past U+10FFFF, cut short) are bytes of their own.
// Every such character is a fault, so the first one's column is its byte's.
TEST(ApplesoftListing, CountsColumnsInCharacters) {
    struct Case {
        std::string line;
        size_t column;
        uint8_t byte;
        uint32_t codePoint;
    };
    const Case cases[] = {
        {"10 PRINT \xE2\x80\x9CHI\xE2\x80\x9D", 10, 0xE2, 0x201C},
        {"10 A$=\"\xC2\xA0\"", 8, 0xC2, 0xA0},
        {"10 A$=\"\x93HI\x94\"", 8, 0x93, 0},
        {"10 \xF0\x9F\x98\x80", 4, 0xF0, 0x1F600},
        {"10 \xF4\x8F\xBF\xBF", 4, 0xF4, 0x10FFFF},
        {"10 \xC0\xAF", 4, 0xC0, 0},
        {"10 \xE0\x80\xAF", 4, 0xE0, 0},
        {"10 \xED\xA0\x80", 4, 0xED, 0},
        {"10 \xF4\x90\x80\x80", 4, 0xF4, 0},
        {"10 \xE2\x80", 4, 0xE2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokenize(c.line).errors,
                  (std::vector<ListingError>{{.fault = ListingFault::NotPlainAscii,
                                              .listingLine = 1,
                                              .column = c.column,
                                              .byte = c.byte,
                                              .codePoint = c.codePoint}}))
            << c.line;
    }
}

// A DOS end-of-file mark and its padding end the file; one inside it is a
// control character.
TEST(ApplesoftListing, EndsBeforeTheEndOfFileMarks) {
    const ApplesoftListing padded = tokenize("10 END\r\n\x1A\x1A\x1A");
    ASSERT_TRUE(padded.tokenized()) << testing::PrintToString(padded.errors);
    EXPECT_EQ(padded.image, tokenize("10 END\r\n").image);
    EXPECT_TRUE(tokenize("10 END\x1A").tokenized());
    EXPECT_EQ(tokenize("10 END\x1A\n20 END\n").errors,
              (std::vector<ListingError>{{.fault = ListingFault::ControlCharacter,
                                          .listingLine = 1,
                                          .column = 7,
                                          .byte = 0x1A}}));
    EXPECT_EQ(
        tokenize("\x1A\x1A").errors,
        (std::vector<ListingError>{{.fault = ListingFault::NoProgramLine, .listingLine = 1}}));
}

TEST(ApplesoftListing, ReadsAsNumberedLines) {
    const auto numbered = [](const std::string& text) {
        return readsAsNumberedLines(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    EXPECT_TRUE(numbered("10 PRINT \xE2\x80\x9CHI\xE2\x80\x9D\r\n\r\n  20 END\r\n\x1A"));
    EXPECT_TRUE(numbered("5"));
    EXPECT_FALSE(numbered("10 PRINT\nPRINT\n"));
    EXPECT_FALSE(numbered("\n  \n"));
    EXPECT_FALSE(numbered(""));
}
