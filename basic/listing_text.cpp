#include "listing_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// DOS pads a text file's last sector with this end-of-file mark.
constexpr uint8_t kEndOfFileMark = 0x1A;

bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// What the keyboard gives as it is: the printable ASCII characters.
bool isTypable(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E;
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
// end of the file; `at` moves to the next line.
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
size_t utf8SequenceAt(std::string_view text, size_t at, uint32_t& codePoint) {
    const auto lead = static_cast<uint8_t>(text[at]);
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
    if (text.size() - at < length) {
        return 0;
    }
    uint32_t value = lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[at + i]);
        if (next < (i == 1 ? lowest : 0x80) || next > (i == 1 ? highest : 0xBF)) {
            return 0;
        }
        value = value << 6 | (next & 0x3Fu);
    }
    codePoint = value;
    return length;
}

std::string_view lineText(const uint8_t* bytes, LineSpan line) {
    return {reinterpret_cast<const char*>(bytes) + line.start, line.end - line.start};
}

std::optional<uint8_t> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    return std::nullopt;
}

}  // namespace

std::optional<uint8_t> byteEscapeAt(std::string_view text, size_t at) {
    if (text.size() - at < 5 || text[at] != '{' || text[at + 1] != '$' || text[at + 4] != '}') {
        return std::nullopt;
    }
    const std::optional<uint8_t> high = hexDigit(text[at + 2]);
    const std::optional<uint8_t> low = hexDigit(text[at + 3]);
    if (!high || !low) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(*high << 4 | *low);
}

void ListingFaults::keep(ListingError error) {
    if (kept.size() < kKeptListingErrors) {
        kept.push_back(std::move(error));
    }
    ++count;
}

size_t typeListingLines(const uint8_t* bytes, size_t length, ListingFaults& faults,
                        const std::function<ListingError(std::string_view, size_t)>& typeLine) {
    length = lengthBeforeEndOfFileMarks(bytes, length);
    // The mark is the first line's first fault: the line is not read.
    const bool marked = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    if (marked) {
        faults.keep({.fault = ListingFault::ByteOrderMark, .listingLine = 1, .column = 1});
    }
    size_t lineCount = 0;
    for (size_t at = 0; at < length;) {
        const LineSpan line = nextLine(bytes, length, at);
        if (++lineCount == 1 && marked) {
            continue;
        }
        ListingError error = typeLine(lineText(bytes, line), lineCount);
        if (error.fault != ListingFault::None) {
            faults.keep(std::move(error));
        }
    }
    return lineCount;
}

ListingError untypableCharacter(std::string_view line, size_t listingLine) {
    size_t column = 1;
    for (size_t at = 0; at < line.size(); ++column) {
        const auto byte = static_cast<uint8_t>(line[at]);
        if (isTypable(byte)) {
            ++at;
            continue;
        }
        ListingError error{.listingLine = listingLine, .column = column, .byte = byte};
        if (byte > 0x7F) {
            error.fault = ListingFault::NotPlainAscii;
            utf8SequenceAt(line, at, error.codePoint);
        } else {
            error.fault = byte == '\t' ? ListingFault::Tab : ListingFault::ControlCharacter;
        }
        return error;
    }
    return {};
}

bool isTextListing(const uint8_t* bytes, size_t length) {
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
