#include "applesoft_listing.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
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

std::string_view keywordOf(uint8_t token) {
    return kApplesoftKeywords[token - kApplesoftFirstToken];
}

// A byte of the keyword table; those after it come only from {$XX}.
bool isToken(uint8_t byte) {
    return byte >= kApplesoftFirstToken && byte <= kApplesoftLastToken;
}

// A line as the machine gets it, one element a character: typed ones as
// the input routine hands them on, and each `{$XX}` as kStoredByte | XX, a
// byte that is stored as it is. Those equal no character, so that none is
// taken for a blank, a quote, a colon, a digit or a keyword's letter.
using TypedText = std::u16string;
constexpr char16_t kStoredByte = 0x100;

uint8_t storedByte(char16_t c) {
    return static_cast<uint8_t>(c & 0xFF);
}

bool isDigit(char16_t c) {
    return c >= '0' && c <= '9';
}

void appendStored(std::vector<uint8_t>& body, const TypedText& text, size_t from, size_t to) {
    for (size_t at = from; at < to; ++at) {
        body.push_back(storedByte(text[at]));
    }
}

// Lower case, and `{|}~, typed on a II or II+, arrive as their upper-case
// column: the input routine clears bit 5 of 0x60-0x7E.
uint8_t foldCase(uint8_t c) {
    return c >= 0x60 && c <= 0x7E ? static_cast<uint8_t>(c - 0x20) : c;
}

// Where a keyword typed at `from` ends (blanks between its letters skipped),
// or 0 when the text there does not spell it.
size_t keywordEnd(const TypedText& text, size_t from, std::string_view keyword) {
    size_t at = from;
    for (size_t letter = 0; letter < keyword.size(); ++letter) {
        if (letter > 0) {
            while (at < text.size() && text[at] == ' ') {
                ++at;
            }
        }
        if (at == text.size() || text[at] != static_cast<char16_t>(keyword[letter])) {
            return 0;
        }
        ++at;
    }
    return at;
}

// The first keyword in table order spelled at `from`: its token and where it
// ends, or token 0 when none is. AT is passed over when an N or O follows its
// T at once, which is how ATN and A TO B are told from AT.
std::pair<uint8_t, size_t> findKeyword(const TypedText& text, size_t from) {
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

// The line's body from `from` on, as Applesoft's parser stores it; a stored
// byte of `{$XX}` is kept as it is, wherever it stands.
std::vector<uint8_t> tokenizeBody(const TypedText& text, size_t from) {
    std::vector<uint8_t> body;
    bool inData = false;
    size_t at = from;
    while (at < text.size()) {
        const char16_t c = text[at];
        if (c == ' ' && !inData) {
            ++at;
            continue;
        }
        uint8_t stored = storedByte(c);
        if (c >= kStoredByte) {
            body.push_back(stored);
            ++at;
            continue;
        }
        if (c == '"') {
            // The string up to its closing quote, or to the line's end.
            const size_t close = text.find(u'"', at + 1);
            const size_t end = close == TypedText::npos ? text.size() : close + 1;
            appendStored(body, text, at, end);
            at = end;
        } else if (inData || (c >= '0' && c <= ';')) {
            body.push_back(stored);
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
            appendStored(body, text, at, text.size());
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

bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
}

// The line as the input routine hands it on, its case folded, with each
// `{$XX}` a stored byte; or the fault of a `{$00}`, which would end the line
// in memory. `{` that starts no `{$XX}` is typed as any other character.
struct TypedLine {
    ListingError error{};
    TypedText text;
};

TypedLine typedText(std::string_view line, size_t listingLine) {
    TypedLine typed;
    for (size_t at = 0; at < line.size();) {
        if (const std::optional<uint8_t> stored = byteEscapeAt(line, at)) {
            if (*stored == 0) {
                typed.error = {.fault = ListingFault::ZeroByteEscape,
                               .listingLine = listingLine,
                               .column = at + 1};
                return typed;
            }
            typed.text += static_cast<char16_t>(kStoredByte | *stored);
            at += 5;
            continue;
        }
        typed.text += static_cast<char16_t>(foldCase(static_cast<uint8_t>(line[at])));
        ++at;
    }
    return typed;
}

// A line's number and where the rest of it starts, or why it has none.
struct NumberedLine {
    ListingError error{};
    int32_t number = 0;
    size_t bodyStart = 0;
};

// The number at the start of a line that is not blank: blanks before and
// among its digits are skipped, and leading zeros count for nothing.
NumberedLine readLineNumber(const TypedText& text, size_t listingLine) {
    size_t at = text.find_first_not_of(u' ');
    if (!isDigit(text[at])) {
        return {.error = {.fault = ListingFault::NoLineNumber, .listingLine = listingLine}};
    }
    int32_t number = 0;
    std::string digits;
    for (; at < text.size() && (isDigit(text[at]) || text[at] == ' '); ++at) {
        if (text[at] == ' ' || (digits.empty() && text[at] == '0')) {
            continue;
        }
        digits += static_cast<char>(text[at]);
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
ListingError typeLine(std::string_view line, size_t listingLine, Program& program,
                      EditNotes& editNotes) {
    ListingError error = untypableCharacter(line, listingLine);
    if (error.fault != ListingFault::None || isBlank(line)) {
        return error;
    }
    TypedLine typed = typedText(line, listingLine);
    if (typed.error.fault != ListingFault::None) {
        return std::move(typed.error);
    }
    const TypedText& text = typed.text;
    if (text.size() > kLongestListingLine) {
        return {.fault = ListingFault::LineTooLong,
                .listingLine = listingLine,
                .characters = text.size()};
    }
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

ApplesoftListing tokenizeApplesoftListing(const uint8_t* bytes, size_t length) {
    ApplesoftListing listing;
    ListingFaults faults;
    Program program;
    EditNotes editNotes;
    const size_t lineCount =
        typeListingLines(bytes, length, faults, [&](std::string_view line, size_t listingLine) {
            return typeLine(line, listingLine, program, editNotes);
        });
    if (faults.count > 0) {
        listing.errors = std::move(faults.kept);
        listing.faultyLineCount = faults.count;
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
