// Integer BASIC's line entry: a line of a listing typed at the prompt as the
// machine's keyboard gives it, tokenized by running the syntax table of
// integer_grammar.h, and stored in the program as the machine stores it.
//
// A line is given as its text without the line end, one byte a character.
// `{$XX}` in it is one typed character: XX $80-$9F, or $00-$1F for the same
// control key. Columns count the text's bytes from 1, so a `{$XX}` takes 5;
// the column one past the last byte is the line's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "basic_program.h"
#include "listing_text.h"

enum class IntegerLineStatus : uint8_t {
    // Parsed: the line as stored, or, for a bare number, the deletion.
    Tokenized,
    // Only blanks and control characters: typing it stores nothing.
    Blank,
    // The machine's answers: *** SYNTAX ERR, *** >32767 ERR, *** TOO LONG ERR.
    SyntaxErr,
    Over32767,
    TooLong,
    // Over 255 characters: the 256th cancels the line.
    LineTooLong,
    // A character that the keyboard cannot put into a typed line.
    Untypable,
    // The first character that is not blank is no digit: the machine would
    // run the line at once as a command.
    NoLineNumber,
    // `{$XX}` with XX naming no control character.
    BadBraceEscape,
};

enum class UntypableKind : uint8_t {
    // Ctrl-H, Ctrl-U, Ctrl-X or ESC, which edit the line being typed.
    EditKey,
    // Ctrl-M, RETURN, which ends it.
    Return,
    // DEL or `_`, which the keyboard gives as the end mark $DF.
    EndMark,
    // A byte above $7F, which no key gives.
    NotAscii,
};

// A `{$XX}` whose key cannot be typed into a line (an edit key or RETURN),
// stored in a string or REM text: a stored program may hold it, typing
// cannot give it.
struct StoredKey {
    size_t column = 0;
    uint8_t key = 0;
};

struct IntegerLine {
    IntegerLineStatus status = IntegerLineStatus::Blank;
    // Tokenized: len, number lo, number hi, body, $01; 4 bytes for a bare
    // number.
    std::vector<uint8_t> bytes;
    // Any status but Tokenized and Blank: where. For the machine's answers it
    // is the first character, not blank, after the furthest one that the
    // parse consumed, in any alternative; for the other faults the character
    // at fault.
    size_t column = 0;
    // Untypable: the byte; BadBraceEscape: XX.
    uint8_t character = 0;
    // LineTooLong: the characters typed, each {$XX} one.
    size_t typedLength = 0;
    // TooLong: the rules nested past the deepest frame, not the token
    // buffer full.
    bool nestedTooDeep = false;
    UntypableKind untypable = UntypableKind::EditKey;
    // Over32767: the number's digits as typed, blanks left out, and the
    // column of its first digit.
    std::string number;
    size_t numberColumn = 0;
    // Over32767: the number is the line's own.
    bool isLineNumber = false;
    // Tokenized: the keys noted above, in column order.
    std::vector<StoredKey> storedKeys;
};

// Types `text` and, unless it is blank or cannot be typed, enters it as the
// machine would.
IntegerLine tokenizeIntegerLine(std::string_view text);

// The number of a stored (tokenized) line.
uint16_t integerLineNumber(const std::vector<uint8_t>& line);

enum class IntegerStoreOutcome : uint8_t {
    // The line was not parsed (see its status) or was blank: nothing changed.
    NotEntered,
    Inserted,
    // It took the place of the line with its number.
    Replaced,
    // A bare number, and the line that it deleted.
    Deleted,
    DeletedNothing,
    // *** MEM FULL ERR: the line did not fit below HIMEM. A line with its
    // number was deleted all the same.
    MemFull,
};

enum class IntegerNoteKind : uint8_t {
    // A line replaced by a later one with its number.
    Replaced,
    // A line deleted by a later bare number.
    Deleted,
    // A line numbered below the line entered before it.
    BelowPrevious,
    // A stored key that typing cannot give (StoredKey), in a line that is
    // kept.
    StoredKey,
};

struct IntegerEntryNote {
    IntegerNoteKind kind = IntegerNoteKind::Replaced;
    // The caller's number for the line entered, and its BASIC line number.
    size_t sourceLine = 0;
    uint16_t basicLine = 0;
    // Replaced, Deleted: where the earlier line was entered. BelowPrevious:
    // the line entered before, and its number.
    size_t otherSourceLine = 0;
    uint16_t otherBasicLine = 0;
    // StoredKey: the key and its column.
    StoredKey key;
};

struct IntegerEntry {
    IntegerLine line;
    IntegerStoreOutcome outcome = IntegerStoreOutcome::NotEntered;
};

// A program as it stands while lines are typed into it, from PP up to HIMEM.
class IntegerProgramEntry {
  public:
    explicit IntegerProgramEntry(int32_t himem = kIntegerHimem) : himem_(himem) {}

    // Types `text`, the caller's line `sourceLine`, and stores it as the
    // machine would.
    IntegerEntry enter(std::string_view text, size_t sourceLine);

    // The lines from PP to HIMEM: ascending numbers, nothing between them.
    std::vector<uint8_t> program() const;
    size_t programSize() const { return size_; }
    size_t lineCount() const { return lines_.size(); }
    // In the order entered, the edits' notes and those of the lines kept:
    // the first kMostListingNotes, and the count of them all.
    std::vector<IntegerEntryNote> notes() const;
    size_t noteCount() const { return editNoteCount_ + storedKeyCount_; }

  private:
    void noteEdit(const IntegerEntryNote& note);

    struct StoredLine {
        std::vector<uint8_t> bytes;
        size_t sourceLine = 0;
        std::vector<StoredKey> storedKeys;
    };
    int32_t himem_;
    std::map<uint16_t, StoredLine> lines_;
    size_t size_ = 0;
    // The edits' notes, which no later line takes back: only the first
    // kMostListingNotes are kept, so that millions of edits take no memory.
    std::vector<IntegerEntryNote> editNotes_;
    size_t editNoteCount_ = 0;
    size_t storedKeyCount_ = 0;
    bool anyEntered_ = false;
    uint16_t previousNumber_ = 0;
    size_t previousSourceLine_ = 0;
};
