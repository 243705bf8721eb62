#include "applesoft_listing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "applesoft_keywords.h"
#include "basic_program.h"

namespace {

constexpr uint8_t kDataToken = 0x83;
constexpr uint8_t kRemToken = 0xB2;
constexpr uint8_t kPrintToken = 0xBA;
constexpr uint8_t kAtToken = 0xC5;
static_assert(kApplesoftKeywords[kDataToken - kApplesoftFirstToken] == "DATA");
static_assert(kApplesoftKeywords[kRemToken - kApplesoftFirstToken] == "REM");
static_assert(kApplesoftKeywords[kPrintToken - kApplesoftFirstToken] == "PRINT");
static_assert(kApplesoftKeywords[kAtToken - kApplesoftFirstToken] == "AT");
static_assert(kApplesoftKeywords.back() == "MID$");

// DOS pads a text file's last sector with this end-of-file mark.
constexpr uint8_t kEndOfFileMark = 0x1A;

std::string_view keywordOf(uint8_t token) {
    return kApplesoftKeywords[token - kApplesoftFirstToken];
}

bool isToken(uint8_t byte) {
    return byte >= kApplesoftFirstToken;
}

bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Lower case, and `{|}~, typed on a II or II+, arrive as their upper-case
// column: the input routine clears bit 5 of 0x60-0x7E.
uint8_t foldCase(uint8_t c) {
    return c >= 0x60 && c <= 0x7E ? static_cast<uint8_t>(c - 0x20) : c;
}

// What the monitor's input routine stores as typed: the printable ASCII
// characters.
bool isTypable(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E;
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
    for (size_t entry = 0; entry < kApplesoftKeywords.size(); ++entry) {
        const size_t end = keywordEnd(text, from, kApplesoftKeywords[entry]);
        if (end == 0) {
            continue;
        }
        const auto token = static_cast<uint8_t>(kApplesoftFirstToken + entry);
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
std::vector<ListingNote> swallowedThenNotes(const std::vector<uint8_t>& body, size_t listingLine,
                                            int32_t number) {
    std::vector<ListingNote> notes;
    for (size_t at = 0; at < body.size(); ++at) {
        if (!isToken(body[at]) || !keywordOf(body[at]).ends_with('T') ||
            !spelledFrom(body, at + 1, 3).starts_with("HEN")) {
            continue;
        }
        notes.push_back({.kind = ListingNoteKind::ThenLostItsT,
                         .listingLine = listingLine,
                         .number = number,
                         .keyword = keywordOf(body[at])});
    }
    return notes;
}

struct StoredLine {
    std::vector<uint8_t> body;
    size_t listingLine = 0;
    std::vector<ListingNote> thenNotes;
};

// The lines typed so far, by number, as the machine keeps them.
using Program = std::map<int32_t, StoredLine>;

ApplesoftListing refused(ListingError error) {
    ApplesoftListing listing;
    listing.errors.push_back(std::move(error));
    listing.faultyLineCount = 1;
    return listing;
}

size_t lengthBeforeEndOfFileMarks(const uint8_t* bytes, size_t length) {
    while (length > 0 && bytes[length - 1] == kEndOfFileMark) {
        --length;
    }
    return length;
}

// Where one of the file's lines lies, without its line end.
struct LineSpan {
    size_t start = 0;
    size_t end = 0;
};

// The file's line that starts at `at`, ended by LF, CR LF or CR, or by the
// end of the file; `at` moves to the next line. The lines are read as they
// come, so that a long listing takes no memory beyond its own.
LineSpan nextLine(const uint8_t* bytes, size_t length, size_t& at) {
    const size_t start = at;
    while (at < length && bytes[at] != '\n' && bytes[at] != '\r') {
        ++at;
    }
    const LineSpan line{start, at};
    if (at < length && bytes[at] == '\r' && at + 1 < length && bytes[at + 1] == '\n') {
        ++at;
    }
    if (at < length) {
        ++at;
    }
    return line;
}

// The length of the valid UTF-8 sequence at `at`, with its code point, or 0
// when the bytes there are no such sequence (overlong forms, surrogates and
// values past U+10FFFF included).
size_t utf8SequenceAt(const uint8_t* bytes, size_t at, size_t end, uint32_t& codePoint) {
    const uint8_t lead = bytes[at];
    size_t length = 0;
    uint8_t lowest = 0x80;
    uint8_t highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = lead == 0xE0 ? 0xA0 : 0x80;
        highest = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = lead == 0xF0 ? 0x90 : 0x80;
        highest = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (end - at < length) {
        return 0;
    }
    uint32_t value = lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i) {
        const uint8_t next = bytes[at + i];
        if (next < (i == 1 ? lowest : 0x80) || next > (i == 1 ? highest : 0xBF)) {
            return 0;
        }
        value = value << 6 | (next & 0x3Fu);
    }
    codePoint = value;
    return length;
}

// The first character of the line that the Apple II would not store as
// typed.
ListingError untypableCharacter(const uint8_t* bytes, LineSpan line, size_t listingLine) {
    size_t column = 1;
    for (size_t at = line.start; at < line.end; ++column) {
        const uint8_t byte = bytes[at];
        if (isTypable(byte)) {
            ++at;
            continue;
        }
        ListingError error{.listingLine = listingLine, .column = column, .byte = byte};
        if (byte > 0x7F) {
            error.fault = ListingFault::NotPlainAscii;
            utf8SequenceAt(bytes, at, line.end, error.codePoint);
        } else {
            error.fault = byte == '\t' ? ListingFault::Tab : ListingFault::ControlCharacter;
        }
        return error;
    }
    return {};
}

bool isBlank(const uint8_t* bytes, LineSpan line) {
    return std::all_of(bytes + line.start, bytes + line.end, [](uint8_t c) { return c == ' '; });
}

// The line as the input routine hands it on: its case folded.
std::string foldedText(const uint8_t* bytes, LineSpan line) {
    std::string text(line.end - line.start, ' ');
    std::transform(bytes + line.start, bytes + line.end, text.begin(),
                   [](uint8_t c) { return static_cast<char>(foldCase(c)); });
    return text;
}

// A line's number and where the rest of it starts, or why it has none.
struct NumberedLine {
    ListingError error{};
    int32_t number = 0;
    size_t bodyStart = 0;
};

// The number at the start of a line that is not blank: blanks before and
// among its digits are skipped, and leading zeros count for nothing.
NumberedLine readLineNumber(const std::string& text, size_t listingLine) {
    size_t at = text.find_first_not_of(' ');
    if (!isDigit(static_cast<uint8_t>(text[at]))) {
        return {.error = {.fault = ListingFault::NoLineNumber, .listingLine = listingLine}};
    }
    int32_t number = 0;
    std::string digits;
    for (; at < text.size() && (isDigit(static_cast<uint8_t>(text[at])) || text[at] == ' '); ++at) {
        if (text[at] == ' ' || (digits.empty() && text[at] == '0')) {
            continue;
        }
        digits += text[at];
        // Once past the largest, the number only grows: stop counting.
        if (number <= kLargestLineNumber) {
            number = number * 10 + (text[at] - '0');
        }
    }
    if (number > kLargestLineNumber) {
        return {.error = {.fault = ListingFault::LineNumberTooLarge,
                          .listingLine = listingLine,
                          .digits = std::move(digits)}};
    }
    return {.number = number, .bodyStart = at};
}

// The notes on the edits, which no later line takes back: the first
// kMostListingNotes are kept, the others only counted, since no more can be
// among the first kMostListingNotes notes of the listing.
struct EditNotes {
    std::vector<ListingNote> kept;
    size_t count = 0;
};

// Line `number` typed with `body`, as the machine takes it: a new line is
// stored, one typed again replaces the earlier, and one without a body
// deletes it. Each replaced or deleted line gets a note.
void enterLine(Program& program, EditNotes& editNotes, int32_t number, std::vector<uint8_t> body,
               size_t listingLine) {
    const auto earlier = program.find(number);
    if (earlier != program.end()) {
        if (++editNotes.count <= kMostListingNotes) {
            editNotes.kept.push_back(
                {.kind = body.empty() ? ListingNoteKind::Deletes : ListingNoteKind::Replaces,
                 .listingLine = listingLine,
                 .number = number,
                 .earlierListingLine = earlier->second.listingLine});
        }
        if (body.empty()) {
            program.erase(earlier);
        }
    }
    if (!body.empty()) {
        std::vector<ListingNote> thenNotes = swallowedThenNotes(body, listingLine, number);
        program[number] = {std::move(body), listingLine, std::move(thenNotes)};
    }
}

// One line of the file typed at the prompt: stored in `program`, skipped when
// blank, or refused.
ListingError typeLine(const uint8_t* bytes, LineSpan line, size_t listingLine, Program& program,
                      EditNotes& editNotes) {
    ListingError error = untypableCharacter(bytes, line, listingLine);
    if (error.fault != ListingFault::None || isBlank(bytes, line)) {
        return error;
    }
    if (line.end - line.start > kLongestListingLine) {
        return {.fault = ListingFault::LineTooLong,
                .listingLine = listingLine,
                .characters = line.end - line.start};
    }
    const std::string text = foldedText(bytes, line);
    NumberedLine numbered = readLineNumber(text, listingLine);
    if (numbered.error.fault != ListingFault::None) {
        return std::move(numbered.error);
    }
    enterLine(program, editNotes, numbered.number, tokenizeBody(text, numbered.bodyStart),
              listingLine);
    return {};
}

// The first kMostListingNotes of the edits' notes and those of the lines
// kept, in the listing's order, and how many more there are: notes on lines
// that were replaced or deleted later no longer apply.
void keepNotesInListingOrder(EditNotes editNotes, const Program& program,
                             ApplesoftListing& listing) {
    std::vector<ListingNote> notes = std::move(editNotes.kept);
    size_t count = editNotes.count;
    for (const auto& [number, line] : program) {
        notes.insert(notes.end(), line.thenNotes.begin(), line.thenNotes.end());
        count += line.thenNotes.size();
    }
    std::stable_sort(notes.begin(), notes.end(), [](const ListingNote& a, const ListingNote& b) {
        return a.listingLine < b.listingLine;
    });
    if (notes.size() > kMostListingNotes) {
        notes.resize(kMostListingNotes);
    }
    listing.moreNotes = count - notes.size();
    listing.notes = std::move(notes);
}

std::vector<uint8_t> memoryImage(const Program& program) {
    std::vector<uint8_t> image;
    for (const auto& [number, line] : program) {
        // Links are 16-bit addresses: they wrap in an image beyond 64 KiB.
        const auto next =
            static_cast<uint16_t>(kApplesoftProgramStart + image.size() + 4 + line.body.size() + 1);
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

bool readsAsNumberedLines(const uint8_t* bytes, size_t length) {
    length = lengthBeforeEndOfFileMarks(bytes, length);
    bool numbered = false;
    for (size_t at = 0; at < length;) {
        const LineSpan line = nextLine(bytes, length, at);
        const auto first =
            std::find_if(bytes + line.start, bytes + line.end, [](uint8_t c) { return c != ' '; });
        if (first == bytes + line.end) {
            continue;
        }
        if (!isDigit(*first)) {
            return false;
        }
        numbered = true;
    }
    return numbered;
}

ApplesoftListing tokenizeApplesoftListing(const uint8_t* bytes, size_t length) {
    length = lengthBeforeEndOfFileMarks(bytes, length);
    ApplesoftListing listing;
    const auto keep = [&listing](ListingError error) {
        if (listing.errors.size() < kKeptListingErrors) {
            listing.errors.push_back(std::move(error));
        }
        ++listing.faultyLineCount;
    };
    // The mark is the first line's first fault: the line is not read.
    const bool marked = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    if (marked) {
        keep({.fault = ListingFault::ByteOrderMark, .listingLine = 1, .column = 1});
    }
    Program program;
    EditNotes editNotes;
    size_t lineCount = 0;
    for (size_t at = 0; at < length;) {
        const LineSpan line = nextLine(bytes, length, at);
        if (++lineCount == 1 && marked) {
            continue;
        }
        ListingError error = typeLine(bytes, line, lineCount, program, editNotes);
        if (error.fault != ListingFault::None) {
            keep(std::move(error));
        }
    }
    if (listing.faultyLineCount > 0) {
        return listing;
    }
    if (program.empty()) {
        return refused(
            {.fault = ListingFault::NoProgramLine, .listingLine = std::max<size_t>(lineCount, 1)});
    }
    listing.image = memoryImage(program);
    listing.lineCount = static_cast<int32_t>(program.size());
    keepNotesInListingOrder(std::move(editNotes), program, listing);
    return listing;
}
