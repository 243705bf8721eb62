#include "integer_entry.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "integer_grammar.h"

namespace {

// What the keyboard gives, bit 7 set: blanks (every byte up to the space,
// control characters too) are skipped between the elements of a line.
constexpr uint8_t kSpace = 0xA0;
constexpr uint8_t kEndMark = 0xDF;
constexpr uint8_t kQuote = 0xA2;
constexpr uint8_t kEndToken = 0x01;
constexpr uint8_t kReturnKey = 0x0D;

// The input buffer of 256 bytes holds the typed characters, and what is left
// of it the tokens.
constexpr size_t kLongestTypedLine = 255;
// The line rule's frame is the first.
constexpr int kDeepestFrame = 32;
constexpr uint32_t kLargestNumber = 32767;
// Tokens from this one on, only in R29, end a name rather than stand in it.
constexpr uint8_t kFirstNameEnd = 0x85;

bool isBlank(uint8_t typed) {
    return typed <= kSpace;
}

bool isEditKey(uint8_t key) {
    return key == 0x08 || key == 0x15 || key == 0x18 || key == 0x1B;
}

// The keys that no typed line can hold, as the keyboard gives them.
bool isUntypableStoredKey(uint8_t typed) {
    const auto key = static_cast<uint8_t>(typed & 0x7F);
    return isEditKey(key) || key == kReturnKey;
}

// A line as typed: t[0..L-1] and the end mark at t[L], each with the column
// it came from.
struct TypedLine {
    std::vector<uint8_t> t;
    std::vector<size_t> columns;
    std::vector<bool> escaped;
    size_t length() const { return t.size() - 1; }
};

IntegerLine fault(IntegerLineStatus status, size_t column) {
    IntegerLine line;
    line.status = status;
    line.column = column;
    return line;
}

IntegerLine untypable(UntypableKind kind, uint8_t character, size_t column) {
    IntegerLine line = fault(IntegerLineStatus::Untypable, column);
    line.untypable = kind;
    line.character = character;
    return line;
}

// Types `text` into `typed`, or gives the fault of the first character that
// cannot be typed.
std::optional<IntegerLine> typeLine(std::string_view text, TypedLine& typed) {
    for (size_t at = 0; at < text.size();) {
        const size_t column = at + 1;
        const auto c = static_cast<uint8_t>(text[at]);
        uint8_t code = 0;
        bool escaped = false;
        if (const std::optional<uint8_t> value = byteEscapeAt(text, at)) {
            if (*value >= 0x20 && (*value < 0x80 || *value > 0x9F)) {
                IntegerLine line = fault(IntegerLineStatus::BadBraceEscape, column);
                line.character = *value;
                return line;
            }
            code = static_cast<uint8_t>(*value | 0x80);
            escaped = true;
            at += 5;
        } else {
            if (c > 0x7F) {
                return untypable(UntypableKind::NotAscii, c, column);
            }
            if (isEditKey(c)) {
                return untypable(UntypableKind::EditKey, c, column);
            }
            if (c == kReturnKey) {
                return untypable(UntypableKind::Return, c, column);
            }
            if (c == 0x7F || c == '_') {
                return untypable(UntypableKind::EndMark, c, column);
            }
            // Lower case and `{|}~ come as their capitals' column.
            code = static_cast<uint8_t>(c | 0x80);
            if (code >= 0xE0) {
                code = static_cast<uint8_t>(code - 0x20);
            }
            ++at;
        }
        typed.t.push_back(code);
        typed.columns.push_back(column);
        typed.escaped.push_back(escaped);
    }
    typed.t.push_back(kEndMark);
    typed.columns.push_back(text.size() + 1);
    typed.escaped.push_back(false);
    return std::nullopt;
}

enum class Outcome {
    Matched,
    Failed,
    // A keyword failed at its first character: a ! on it ends the rule.
    FailedAtFirst,
    // A name's end matched in R29: the rule fails at once.
    FailsRule,
    // An answer of the machine: the whole line ends.
    Aborted,
};

// One run of the syntax table over a typed line.
class LineParser {
  public:
    explicit LineParser(const TypedLine& typed)
        : typed_(typed), t_(typed.t), capacity_(kLongestTypedLine - typed.length()) {}

    IntegerLine parse();

  private:
    Outcome runRule(int rule, int depth);
    Outcome runAlternative(GrammarAlternative alternative, int depth);
    Outcome matchKeyword(const GrammarElement& keyword);
    Outcome matchCharacter(uint8_t first, uint8_t last);
    Outcome matchNumber(int depth);
    Outcome write(uint8_t byte, ptrdiff_t origin = -1);
    Outcome abort(IntegerLineStatus status);
    void consume(ptrdiff_t at);
    void restore(ptrdiff_t p, size_t length);
    // The index of the first character after `at` that is not blank.
    ptrdiff_t nextNonBlank(ptrdiff_t at) const;
    size_t faultColumn() const;

    const TypedLine& typed_;
    const std::vector<uint8_t>& t_;
    const size_t capacity_;
    // The last character consumed, and the furthest one ever.
    ptrdiff_t p_ = -1;
    ptrdiff_t furthest_ = -1;
    std::vector<uint8_t> out_;
    // For each byte of out_, the character it was consumed from, or -1.
    std::vector<ptrdiff_t> origins_;
    IntegerLine aborted_;
};

ptrdiff_t LineParser::nextNonBlank(ptrdiff_t at) const {
    ptrdiff_t next = at + 1;
    // The end mark is not blank: the search stops there.
    while (isBlank(t_[static_cast<size_t>(next)])) {
        ++next;
    }
    return next;
}

size_t LineParser::faultColumn() const {
    return typed_.columns[static_cast<size_t>(nextNonBlank(furthest_))];
}

void LineParser::consume(ptrdiff_t at) {
    p_ = at;
    furthest_ = std::max(furthest_, at);
}

void LineParser::restore(ptrdiff_t p, size_t length) {
    p_ = p;
    out_.resize(length);
    origins_.resize(length);
}

Outcome LineParser::abort(IntegerLineStatus status) {
    aborted_.status = status;
    aborted_.column = faultColumn();
    return Outcome::Aborted;
}

Outcome LineParser::write(uint8_t byte, ptrdiff_t origin) {
    if (out_.size() == capacity_) {
        return abort(IntegerLineStatus::TooLong);
    }
    out_.push_back(byte);
    origins_.push_back(origin);
    return Outcome::Matched;
}

Outcome LineParser::matchKeyword(const GrammarElement& keyword) {
    ptrdiff_t at = p_;
    for (size_t k = 0; k < keyword.text.size(); ++k) {
        at = nextNonBlank(at);
        if (t_[static_cast<size_t>(at)] != (static_cast<uint8_t>(keyword.text[k]) | 0x80)) {
            return k == 0 ? Outcome::FailedAtFirst : Outcome::Failed;
        }
    }
    if (keyword.value >= kFirstNameEnd) {
        return Outcome::FailsRule;
    }
    consume(at);
    return write(keyword.value);
}

Outcome LineParser::matchCharacter(uint8_t first, uint8_t last) {
    const ptrdiff_t at = nextNonBlank(p_);
    const uint8_t c = t_[static_cast<size_t>(at)];
    if (c < first || c > last) {
        return Outcome::Failed;
    }
    consume(at);
    return write(c, at);
}

// #R0: R0 outputs the digits d1 ... dk as typed; they become d1, lo, hi.
Outcome LineParser::matchNumber(int depth) {
    const size_t start = out_.size();
    const Outcome digits = runRule(0, depth);
    if (digits != Outcome::Matched) {
        return digits;
    }
    // Past the largest the value only grows: it is held there.
    uint32_t value = 0;
    for (size_t at = start; at < out_.size(); ++at) {
        value = std::min(value * 10 + (out_[at] - 0xB0u), kLargestNumber + 1);
    }
    if (value > kLargestNumber) {
        abort(IntegerLineStatus::Over32767);
        aborted_.isLineNumber = start == 0;
        for (size_t at = start; at < out_.size(); ++at) {
            aborted_.number += static_cast<char>(out_[at] & 0x7F);
        }
        aborted_.numberColumn = typed_.columns[static_cast<size_t>(origins_[start])];
        return Outcome::Aborted;
    }
    out_.resize(start + 1);
    origins_.resize(start + 1);
    if (write(static_cast<uint8_t>(value & 0xFF)) == Outcome::Aborted) {
        return Outcome::Aborted;
    }
    return write(static_cast<uint8_t>(value >> 8));
}

Outcome LineParser::runRule(int rule, int depth) {
    if (depth > kDeepestFrame) {
        aborted_.nestedTooDeep = true;
        return abort(IntegerLineStatus::TooLong);
    }
    const ptrdiff_t p = p_;
    const size_t length = out_.size();
    for (const GrammarAlternative alternative : integerGrammarRule(rule)) {
        const Outcome outcome = runAlternative(alternative, depth);
        if (outcome == Outcome::Matched || outcome == Outcome::Aborted) {
            return outcome;
        }
        restore(p, length);
        if (outcome == Outcome::FailsRule) {
            break;
        }
    }
    return Outcome::Failed;
}

Outcome LineParser::runAlternative(GrammarAlternative alternative, int depth) {
    size_t at = 0;
    while (at < alternative.size()) {
        const GrammarElement& element = alternative[at];
        Outcome outcome = Outcome::Failed;
        switch (element.kind) {
            case GrammarElementKind::Loop:
                at = element.value - 1u;
                continue;
            case GrammarElementKind::String:
            case GrammarElementKind::RemText: {
                // The next character as it is, blanks included.
                const auto next = static_cast<size_t>(p_ + 1);
                if (t_[next] == kEndMark ||
                    (element.kind == GrammarElementKind::String && t_[next] == kQuote)) {
                    return Outcome::Matched;
                }
                consume(p_ + 1);
                outcome = write(t_[next], p_);
                break;
            }
            case GrammarElementKind::Keyword:
                outcome = matchKeyword(element);
                break;
            case GrammarElementKind::Letter:
                outcome = matchCharacter(0xC1, 0xDA);
                break;
            case GrammarElementKind::Digit:
                outcome = matchCharacter(0xB0, 0xB9);
                break;
            case GrammarElementKind::Call:
                outcome = runRule(element.value, depth + 1);
                break;
            case GrammarElementKind::Number:
                outcome = matchNumber(depth + 1);
                break;
        }
        switch (outcome) {
            case Outcome::Matched:
                ++at;
                continue;
            case Outcome::Aborted:
            case Outcome::FailsRule:
                return outcome;
            case Outcome::FailedAtFirst:
                return element.optional ? Outcome::Matched : Outcome::Failed;
            case Outcome::Failed:
                // A keyword that failed past its first character ends the
                // alternative even with a !.
                return element.optional && element.kind != GrammarElementKind::Keyword
                           ? Outcome::Matched
                           : Outcome::Failed;
        }
    }
    return Outcome::Matched;
}

IntegerLine LineParser::parse() {
    const ptrdiff_t first = nextNonBlank(-1);
    const uint8_t c = t_[static_cast<size_t>(first)];
    if (c < 0xB0 || c > 0xB9) {
        return fault(IntegerLineStatus::NoLineNumber, typed_.columns[static_cast<size_t>(first)]);
    }
    const Outcome outcome = runRule(kLineRule, 1);
    if (outcome == Outcome::Aborted) {
        return aborted_;
    }
    const ptrdiff_t end = nextNonBlank(p_);
    if (outcome != Outcome::Matched || t_[static_cast<size_t>(end)] != kEndMark) {
        return fault(IntegerLineStatus::SyntaxErr, faultColumn());
    }
    if (write(kEndToken) == Outcome::Aborted) {
        return aborted_;
    }

    IntegerLine line;
    line.status = IntegerLineStatus::Tokenized;
    line.bytes = out_;
    // The buffer's first byte, the number's first digit, becomes the length.
    line.bytes[0] = static_cast<uint8_t>(out_.size());
    for (size_t at = 0; at < out_.size(); ++at) {
        const ptrdiff_t origin = origins_[at];
        if (origin >= 0 && typed_.escaped[static_cast<size_t>(origin)] &&
            isUntypableStoredKey(out_[at])) {
            line.storedKeys.push_back({typed_.columns[static_cast<size_t>(origin)], out_[at]});
        }
    }
    return line;
}

}  // namespace

IntegerLine tokenizeIntegerLine(std::string_view text) {
    TypedLine typed;
    if (std::optional<IntegerLine> refused = typeLine(text, typed)) {
        return *refused;
    }
    const size_t length = typed.length();
    if (std::all_of(typed.t.begin(), typed.t.begin() + static_cast<ptrdiff_t>(length), isBlank)) {
        return {};
    }
    if (length > kLongestTypedLine) {
        IntegerLine line = fault(IntegerLineStatus::LineTooLong, typed.columns[kLongestTypedLine]);
        line.typedLength = length;
        return line;
    }
    return LineParser(typed).parse();
}

uint16_t integerLineNumber(const std::vector<uint8_t>& line) {
    return static_cast<uint16_t>(line[1] | line[2] << 8);
}

void IntegerProgramEntry::noteEdit(const IntegerEntryNote& note) {
    if (++editNoteCount_ <= kMostListingNotes) {
        editNotes_.push_back(note);
    }
}

IntegerEntry IntegerProgramEntry::enter(std::string_view text, size_t sourceLine) {
    IntegerEntry entry;
    entry.line = tokenizeIntegerLine(text);
    if (entry.line.status != IntegerLineStatus::Tokenized) {
        return entry;
    }
    const std::vector<uint8_t>& bytes = entry.line.bytes;
    const uint16_t number = integerLineNumber(bytes);
    const bool bare = bytes.size() == 4;

    if (anyEntered_ && number < previousNumber_) {
        noteEdit({IntegerNoteKind::BelowPrevious,
                  sourceLine,
                  number,
                  previousSourceLine_,
                  previousNumber_,
                  {}});
    }
    anyEntered_ = true;
    previousNumber_ = number;
    previousSourceLine_ = sourceLine;

    const auto earlier = lines_.find(number);
    const bool replacing = earlier != lines_.end();
    size_t earlierSourceLine = 0;
    if (replacing) {
        earlierSourceLine = earlier->second.sourceLine;
        size_ -= earlier->second.bytes.size();
        storedKeyCount_ -= earlier->second.storedKeys.size();
        lines_.erase(earlier);
    }
    if (bare) {
        if (!replacing) {
            entry.outcome = IntegerStoreOutcome::DeletedNothing;
            return entry;
        }
        noteEdit({IntegerNoteKind::Deleted, sourceLine, number, earlierSourceLine, 0, {}});
        entry.outcome = IntegerStoreOutcome::Deleted;
        return entry;
    }
    // PP - len < LOMEM, with PP = HIMEM - size.
    if (size_ + bytes.size() > static_cast<size_t>(himem_ - kIntegerLomem)) {
        entry.outcome = IntegerStoreOutcome::MemFull;
        return entry;
    }
    if (replacing) {
        noteEdit({IntegerNoteKind::Replaced, sourceLine, number, earlierSourceLine, 0, {}});
    }
    lines_[number] = {bytes, sourceLine, entry.line.storedKeys};
    size_ += bytes.size();
    storedKeyCount_ += entry.line.storedKeys.size();
    entry.outcome = replacing ? IntegerStoreOutcome::Replaced : IntegerStoreOutcome::Inserted;
    return entry;
}

std::vector<uint8_t> IntegerProgramEntry::program() const {
    std::vector<uint8_t> program;
    program.reserve(size_);
    for (const auto& [number, line] : lines_) {
        program.insert(program.end(), line.bytes.begin(), line.bytes.end());
    }
    return program;
}

// No edit note past the first kMostListingNotes can be among the first
// kMostListingNotes of them all.
std::vector<IntegerEntryNote> IntegerProgramEntry::notes() const {
    std::vector<IntegerEntryNote> notes = editNotes_;
    for (const auto& [number, line] : lines_) {
        for (const StoredKey& key : line.storedKeys) {
            notes.push_back({IntegerNoteKind::StoredKey, line.sourceLine, number, 0, 0, key});
        }
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const IntegerEntryNote& a, const IntegerEntryNote& b) {
                         return a.sourceLine < b.sourceLine;
                     });
    if (notes.size() > kMostListingNotes) {
        notes.resize(kMostListingNotes);
    }
    return notes;
}
