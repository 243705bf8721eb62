/*
 * Walks a tokenized program line by line and rebuilds the text of each line from its stored items.
 * listIntegerProgram finds a line's bounds and formats its number, then a LineLister appends
 * tokens, numbers and characters while tracking where spaces belong. At damage the walk ends,
 * keeping the lines listed so far and the offset where reading stopped.
 */
#include "integer_lister.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// clang-format off
constexpr std::array<std::string_view, 128> kTokenTexts = {
    "HIMEM:", "",      "_",      ":",      "LOAD",   "SAVE",   "CON",    "RUN",     // 00
    "RUN",    "DEL",   ",",      "NEW",    "CLR",    "AUTO",   ",",      "MAN",     // 08
    "HIMEM:", "LOMEM:", "+",     "-",      "*",      "/",      "=",      "#",       // 10
    ">=",     ">",     "<=",     "<>",     "<",      "AND",    "OR",     "MOD",     // 18
    "^",      "+",     "(",      ",",      "THEN",   "THEN",   ",",      ",",       // 20
    "\"",     "\"",    "(",      "!",      "!",      "(",      "PEEK",   "RND",     // 28
    "SGN",    "ABS",   "PDL",    "RNDX",   "(",      "+",      "-",      "NOT",     // 30
    "(",      "=",     "#",      "LEN(",   "ASC(",   "SCRN(",  ",",      "(",       // 38
    "$",      " $",    "(",      ",",      ",",      ";",      ";",      ";",       // 40
    ",",      ",",     ",",      "TEXT",   "GR",     "CALL",   "DIM",    "DIM",     // 48
    "TAB",    "END",   "INPUT",  "INPUT",  "INPUT",  "FOR",    "=",      "TO",      // 50
    "STEP",   "NEXT",  ",",      "RETURN", "GOSUB",  "REM",    "LET",    "GOTO",    // 58
    "IF",     "PRINT", "PRINT",  "PRINT",  "POKE",   ",",      "COLOR=", "PLOT",    // 60
    ",",      "HLIN",  ",",      "AT",     "VLIN",   ",",      "AT",     "VTAB",    // 68
    "=",      "=",     ")",      ")",      "LIST",   ",",      "LIST",   "POP",     // 70
    "NODSP",  "NODSP", "NOTRACE", "DSP",   "DSP",    "TRACE",  "PR#",    "IN#",     // 78
};
// clang-format on

constexpr uint8_t kEndToken = 0x01;
// Characters follow these two tokens directly, and listItems must read them as such: a stored `1`
// in a string is $B1, which would otherwise pass for the start of a number.
constexpr uint8_t kOpenQuote = 0x28;
constexpr uint8_t kRem = 0x5D;
// Its text is " $", whose space LIST prints only after a space it added.
constexpr uint8_t kSpacedDollar = 0x41;
// Items from here up to $BF are numbers of three bytes: this prefix, then the value, low byte
// first.
constexpr uint8_t kFirstNumber = 0x80;
constexpr uint8_t kFirstName = 0xC0;
// Length, number lo, number hi, and the end token.
constexpr size_t kShortestLine = 4;

// LIST sets a token apart from its neighbours with a space where its text
// starts or ends with one of these.
bool isSpacedCharacter(char c) {
    // COLOR= starts with such a character but ends without one, so it gets a space before it and
    // none after.
    return c == '@' || (c >= 'A' && c <= 'Z') || c == '[' || c == '\\' || c == ']' || c == '^' ||
           c == '_';
}

void appendCharacter(std::string& text, uint8_t stored) {
    if (stored < 0xA0 || stored == 0xFB || stored == 0xFF) {
        appendByteEscape(text, stored);
    } else {
        // Clears the high bit: $C1 becomes $41, `A`.
        text += static_cast<char>(stored & 0x7F);
    }
}

// Needed only when a name comes next: it gets a space after the line number or after a number with
// prefix $80, and none otherwise.
enum class Previous { LineNumber, NumberWithPrefix80, Other };

// One line's items, from `at` up to `end`, the offset of its end token (or
// the program's end when the line is cut); stops at damage within.
struct LineLister {
    std::span<const uint8_t> program;
    size_t at;
    size_t end;
    std::string text;
    // True while `text` ends in a space that listToken added, so that neighbouring words share one
    // space: THEN and GOTO give ` THEN GOTO `.
    bool addedSpace = false;
    Previous previous = Previous::LineNumber;

    // True when every item up to `end` parsed.
    bool listItems();
    void listToken(uint8_t token);
    void listCharacters();
};

void LineLister::listToken(uint8_t token) {
    // `token` must be below $80 and not the end token, whose empty text has no front() or back();
    // listItems sees to both.
    const std::string_view tokenText = kTokenTexts[token];
    if (token == kSpacedDollar) {
        text += addedSpace ? " $" : "$";
        addedSpace = false;
        return;
    }
    if (isSpacedCharacter(tokenText.front()) && !addedSpace) {
        text += ' ';
    }
    text += tokenText;
    addedSpace = isSpacedCharacter(tokenText.back());
    if (addedSpace) {
        text += ' ';
    }
}

// Characters, bytes $80 and up, to the next token.
void LineLister::listCharacters() {
    // Leaves `at` on the first byte below $80, or at `end`, for listItems to go on from.
    for (; at < end && program[at] >= kFirstNumber; ++at) {
        appendCharacter(text, program[at]);
        addedSpace = false;
    }
}

bool LineLister::listItems() {
    while (at < end) {
        const uint8_t item = program[at];
        // An end token ahead of the line's stated end is damage. `at` stays on it, as it does for
        // a number cut short, so the caller can report the offset.
        if (item == kEndToken) {
            return false;
        }
        if (item < kFirstNumber) {
            listToken(item);
            previous = Previous::Other;
            ++at;
            if (item == kOpenQuote || item == kRem) {
                listCharacters();
            }
        } else if (item < kFirstName) {
            if (end - at < 3) {
                return false;
            }
            // The bytes $E8 $03 give 232 + 768 = 1000.
            text += std::to_string(program[at + 1] | program[at + 2] << 8);
            addedSpace = false;
            previous = item == kFirstNumber ? Previous::NumberWithPrefix80 : Previous::Other;
            at += 3;
        } else {
            if (previous != Previous::Other) {
                text += ' ';
            }
            // Always takes at least one byte, as `item` is $C0 or more, so the loop moves on.
            // Digits after the first letter belong to the same run.
            listCharacters();
            previous = Previous::Other;
        }
    }
    return true;
}

}  // namespace

std::string_view integerTokenText(uint8_t token) {
    return token < kTokenTexts.size() ? kTokenTexts[token] : std::string_view();
}

ProgramListing listIntegerProgram(std::span<const uint8_t> program) {
    ProgramListing listing;
    for (size_t offset = 0; offset < program.size();) {
        const size_t length = program[offset];
        // Refusing short lengths also keeps the loop finite, since a length of 0 would never move
        // `offset`.
        if (length < kShortestLine || program.size() - offset < 3) {
            listing.damage = ListingDamage{offset, false};
            return listing;
        }
        const bool cut = length > program.size() - offset;
        // Five digits at most, as two bytes reach 65535, plus the terminating null.
        char number[8];
        std::snprintf(number, sizeof number, "%5u",
                      static_cast<unsigned>(program[offset + 1] | program[offset + 2] << 8));
        // For the bytes 05 0A 00 4B 01 at offset 0, items run from 3 up to the end token at 4, and
        // the text becomes `   10 TEXT `.
        LineLister line{program, offset + 3, cut ? program.size() : offset + length - 1, number};
        const bool parsed = line.listItems();
        // Stored before the checks, so a damaged line still shows what was read of it.
        listing.lines.push_back(std::move(line.text));
        if (!parsed || cut) {
            listing.damage = ListingDamage{line.at, true};
            return listing;
        }
        // In range, because a cut line has already returned above.
        if (program[line.end] != kEndToken) {
            listing.damage = ListingDamage{line.end, true};
            return listing;
        }
        offset += length;
    }
    return listing;
}
