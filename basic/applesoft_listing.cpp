#include "applesoft_listing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace {

// Applesoft's keywords in the order its parser tries them; the token of
// entry i is 0x80 + i.
constexpr std::array<std::string_view, 107> kKeywords = {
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

constexpr uint8_t kFirstToken = 0x80;
constexpr uint8_t kDataToken = 0x83;
constexpr uint8_t kRemToken = 0xB2;
constexpr uint8_t kPrintToken = 0xBA;
constexpr uint8_t kAtToken = 0xC5;
static_assert(kKeywords[kDataToken - kFirstToken] == "DATA");
static_assert(kKeywords[kRemToken - kFirstToken] == "REM");
static_assert(kKeywords[kPrintToken - kFirstToken] == "PRINT");
static_assert(kKeywords[kAtToken - kFirstToken] == "AT");
static_assert(kKeywords.back() == "MID$");

// The monitor's input routine keeps this much of a typed line.
constexpr size_t kLongestLine = 239;
constexpr int32_t kLargestLineNumber = 63999;
constexpr uint32_t kProgramStart = 0x801;

std::string_view keywordOf(uint8_t token) {
    return kKeywords[token - kFirstToken];
}

bool isToken(uint8_t byte) {
    return byte >= kFirstToken;
}

bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Lower case, and `{|}~, typed on a II or II+, arrive as their upper-case
// column: the input routine clears bit 5 of 0x60-0x7E.
uint8_t foldCase(uint8_t c) {
    return c >= 0x60 && c <= 0x7E ? static_cast<uint8_t>(c - 0x20) : c;
}

std::string hexByte(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string lineText(size_t listingLine) {
    return "line " + std::to_string(listingLine);
}

// What the monitor's input routine stores as typed: the printable ASCII
// characters.
bool isTypable(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

// Why the byte at `column`, not typable, cannot be in a listing.
std::string untypableText(uint8_t byte, size_t listingLine, size_t column) {
    const std::string where = lineText(listingLine) + ", column " + std::to_string(column) + ": ";
    if (byte == '\t') {
        return where + "byte 0x09 is a tab, which the Apple II does not store as typed; " +
               "use blanks instead.";
    }
    if (byte > 0x7F) {
        return where + "byte " + hexByte(byte) +
               " is not plain ASCII (it is UTF-8 text or the high-bit text of a DOS 3.3 file); " +
               "save the listing as plain ASCII text.";
    }
    return where + "byte " + hexByte(byte) +
           " is a control character, which the Apple II would act on or store as junk; " +
           "remove it.";
}

// Where a keyword typed at `from` ends (blanks between its letters skipped),
// or 0 when the text there does not spell it.
size_t keywordEnd(const std::string& text, size_t from, std::string_view keyword) {
    size_t at = from;
    for (size_t letter = 0; letter < keyword.size(); ++letter) {
        if (letter > 0) {
            while (at < text.size() && text[at] == ' ') {
                ++at;
            }
        }
        if (at == text.size() || text[at] != keyword[letter]) {
            return 0;
        }
        ++at;
    }
    return at;
}

// The first keyword in table order spelled at `from`: its token and where it
// ends, or token 0 when none is. AT is passed over when an N or O follows its
// T at once, which is how ATN and A TO B are told from AT.
std::pair<uint8_t, size_t> findKeyword(const std::string& text, size_t from) {
    for (size_t entry = 0; entry < kKeywords.size(); ++entry) {
        const size_t end = keywordEnd(text, from, kKeywords[entry]);
        if (end == 0) {
            continue;
        }
        const auto token = static_cast<uint8_t>(kFirstToken + entry);
        if (token == kAtToken && end < text.size() && (text[end] == 'N' || text[end] == 'O')) {
            continue;
        }
        return {token, end};
    }
    return {0, 0};
}

// The line's body from `from` on, as Applesoft's parser stores it.
std::vector<uint8_t> tokenizeBody(const std::string& text, size_t from) {
    std::vector<uint8_t> body;
    bool inData = false;
    size_t at = from;
    while (at < text.size()) {
        const auto c = static_cast<uint8_t>(text[at]);
        if (c == ' ' && !inData) {
            ++at;
            continue;
        }
        uint8_t stored = c;
        if (c == '"') {
            // The string up to its closing quote, or to the line's end.
            const size_t close = text.find('"', at + 1);
            const size_t end = close == std::string::npos ? text.size() : close + 1;
            body.insert(body.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                        text.begin() + static_cast<std::ptrdiff_t>(end));
            at = end;
        } else if (inData || (c >= '0' && c <= ';')) {
            body.push_back(c);
            ++at;
        } else if (c == '?') {
            stored = kPrintToken;
            body.push_back(stored);
            ++at;
        } else {
            const auto [token, end] = findKeyword(text, at);
            if (token != 0) {
                stored = token;
                at = end;
            } else {
                ++at;
            }
            body.push_back(stored);
        }
        if (stored == ':') {
            inData = false;
        } else if (stored == kDataToken) {
            inData = true;
        } else if (stored == kRemToken) {
            body.insert(body.end(), text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
            break;
        }
    }
    return body;
}

// The body's bytes from `from` on, tokens spelled out, up to `count` letters.
std::string spelledFrom(const std::vector<uint8_t>& body, size_t from, size_t count) {
    std::string spelled;
    for (size_t at = from; at < body.size() && spelled.size() < count; ++at) {
        if (isToken(body[at])) {
            spelled += keywordOf(body[at]);
        } else {
            spelled += static_cast<char>(body[at]);
        }
    }
    return spelled;
}

// A keyword ending in T right before the letters HEN took the T of a THEN:
// a note for each.
std::vector<std::string> swallowedThenNotes(const std::vector<uint8_t>& body, size_t listingLine,
                                            int32_t number) {
    std::vector<std::string> notes;
    for (size_t at = 0; at < body.size(); ++at) {
        if (!isToken(body[at]) || !keywordOf(body[at]).ends_with('T') ||
            !spelledFrom(body, at + 1, 3).starts_with("HEN")) {
            continue;
        }
        notes.push_back(lineText(listingLine) + " (BASIC line " + std::to_string(number) +
                        "): THEN lost its T to the keyword " + std::string(keywordOf(body[at])) +
                        ", so the line holds " + std::string(keywordOf(body[at])) +
                        " HEN, as it would on the Apple II; put the condition in parentheses, "
                        "IF (...) THEN, or end it in a comparison such as <>0, so that no "
                        "letter comes just before THEN.");
    }
    return notes;
}

struct StoredLine {
    std::vector<uint8_t> body;
    size_t listingLine = 0;
    std::vector<std::string> thenNotes;
};

struct Note {
    size_t listingLine;
    std::string text;
};

ApplesoftListing refused(std::string error) {
    ApplesoftListing listing;
    listing.error = std::move(error);
    return listing;
}

std::vector<uint8_t> memoryImage(const std::map<int32_t, StoredLine>& program) {
    std::vector<uint8_t> image;
    for (const auto& [number, line] : program) {
        // Links are 16-bit addresses: they wrap in an image beyond 64 KiB.
        const auto next =
            static_cast<uint16_t>(kProgramStart + image.size() + 4 + line.body.size() + 1);
        image.push_back(static_cast<uint8_t>(next & 0xFF));
        image.push_back(static_cast<uint8_t>(next >> 8));
        image.push_back(static_cast<uint8_t>(number & 0xFF));
        image.push_back(static_cast<uint8_t>(number >> 8));
        image.insert(image.end(), line.body.begin(), line.body.end());
        image.push_back(0);
    }
    image.push_back(0);
    image.push_back(0);
    return image;
}

}  // namespace

bool isApplesoftListing(const uint8_t* bytes, size_t length) {
    return length == 0 || std::memchr(bytes, 0, length) == nullptr;
}

ApplesoftListing tokenizeApplesoftListing(const uint8_t* bytes, size_t length) {
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return refused(lineText(1) +
                       ", column 1: the file starts with a UTF-8 byte-order mark; save the "
                       "listing as plain ASCII text, without it.");
    }
    std::map<int32_t, StoredLine> program;
    std::vector<Note> editNotes;
    size_t listingLine = 0;
    size_t at = 0;
    while (at < length) {
        ++listingLine;
        const size_t start = at;
        while (at < length && bytes[at] != '\n' && bytes[at] != '\r') {
            ++at;
        }
        const size_t end = at;
        if (at < length && bytes[at] == '\r' && at + 1 < length && bytes[at + 1] == '\n') {
            ++at;
        }
        if (at < length) {
            ++at;
        }

        bool blank = true;
        for (size_t i = start; i < end; ++i) {
            if (!isTypable(bytes[i])) {
                return refused(untypableText(bytes[i], listingLine, i - start + 1));
            }
            blank = blank && bytes[i] == ' ';
        }
        if (blank) {
            continue;
        }
        if (end - start > kLongestLine) {
            return refused(lineText(listingLine) + " has " + std::to_string(end - start) +
                           " characters, more than the " + std::to_string(kLongestLine) +
                           " that the Apple II keeps of a typed "
                           "line, and it would cut off the rest without a word; split it into "
                           "shorter lines.");
        }
        std::string text(end - start, ' ');
        std::transform(bytes + start, bytes + end, text.begin(),
                       [](uint8_t c) { return static_cast<char>(foldCase(c)); });

        // The number: blanks before and among its digits are skipped, and
        // leading zeros count for nothing.
        size_t i = text.find_first_not_of(' ');
        if (!isDigit(static_cast<uint8_t>(text[i]))) {
            return refused(lineText(listingLine) +
                           " has no line number, so the Apple II would run it at once instead "
                           "of storing it; number it or remove it.");
        }
        int32_t number = 0;
        std::string digits;
        for (; i < text.size() && (isDigit(static_cast<uint8_t>(text[i])) || text[i] == ' '); ++i) {
            if (text[i] == ' ' || (digits.empty() && text[i] == '0')) {
                continue;
            }
            digits += text[i];
            // Once past the largest, the number only grows: stop counting.
            if (number <= kLargestLineNumber) {
                number = number * 10 + (text[i] - '0');
            }
        }
        if (number > kLargestLineNumber) {
            return refused(lineText(listingLine) + ": its line number " + digits + " is above " +
                           std::to_string(kLargestLineNumber) +
                           ", the largest the Apple II accepts; renumber the "
                           "line.");
        }

        std::vector<uint8_t> body = tokenizeBody(text, i);
        const auto earlier = program.find(number);
        if (earlier != program.end()) {
            const std::string typedAt = "BASIC line " + std::to_string(number) +
                                        ", typed at line " +
                                        std::to_string(earlier->second.listingLine);
            if (body.empty()) {
                editNotes.push_back({listingLine, lineText(listingLine) + " deletes " + typedAt +
                                                      ": a line number with nothing after it "
                                                      "deletes that line on the Apple II."});
                program.erase(earlier);
            } else {
                editNotes.push_back({listingLine, lineText(listingLine) + " replaces " + typedAt +
                                                      ", as retyping a line on the Apple II "
                                                      "does."});
            }
        }
        if (!body.empty()) {
            std::vector<std::string> thenNotes = swallowedThenNotes(body, listingLine, number);
            program[number] = {std::move(body), listingLine, std::move(thenNotes)};
        }
    }
    if (program.empty()) {
        return refused(lineText(std::max<size_t>(listingLine, 1)) +
                       " ends the listing without a program line: every line is blank or was "
                       "deleted by a line number with nothing after it.");
    }

    // Notes on lines that were replaced or deleted later no longer apply.
    std::vector<Note> notes = std::move(editNotes);
    for (const auto& [number, line] : program) {
        for (const std::string& text : line.thenNotes) {
            notes.push_back({line.listingLine, text});
        }
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.listingLine < b.listingLine; });

    ApplesoftListing listing;
    listing.tokenized = true;
    listing.image = memoryImage(program);
    listing.lineCount = static_cast<int32_t>(program.size());
    for (Note& note : notes) {
        listing.notes.push_back(std::move(note.text));
    }
    return listing;
}
