/*
 * Puts the outcome of reading a BASIC program or listing, and the length of a tape leader, into
 * English sentences. A refusal becomes either one line for each kept listing fault or a single
 * line, chosen by the refusal's kind; an accepted program gets a summary line followed by its
 * notes. Small helpers format addresses, bytes and counts, so that a value looks the same in each
 * message that uses the same helper. Refusal texts are fragments that begin with a blank, a comma
 * or a colon, because the caller has already printed the file's name. Nothing is stored between
 * calls, so the functions can be called in any order.
 */
#include "basic_messages.h"

#include <cstdio>

#include "basic/program_listing.h"
#include "cassette.h"

namespace {

// An address as $XXXX; one that a file's offsets take past $FFFF gets more
// digits.
std::string hexWord(int64_t value) {
    // Room for the $, the 16 digits a 64-bit value can need, and the closing zero. %04 sets only a
    // least width: 2049 gives $0801, and 65552 gives $10010.
    char text[24];
    std::snprintf(text, sizeof text, "$%04llX", static_cast<unsigned long long>(value));
    return text;
}

// A byte of a program, as the monitor shows it.
std::string programByte(uint8_t value) {
    // Exactly $, two digits and the closing zero; a longer format needs a larger buffer, or
    // snprintf cuts it off.
    char text[4];
    std::snprintf(text, sizeof text, "$%02X", static_cast<unsigned>(value));
    return text;
}

// A byte of a text file.
std::string textByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

// A stored byte as a listing writes it.
std::string byteEscape(uint8_t value) {
    std::string text;
    // appendByteEscape adds to a string it is given; returning a new one lets the messages use the
    // escape inside a + expression.
    appendByteEscape(text, value);
    return text;
}

// A key that no typed line holds: its name and what it does.
std::string storedKeyText(uint8_t key) {
    // The mask drops the high bit, so $88 and $08 both name the left arrow. The default answers
    // RETURN for every code not listed, so a new kind of stored key needs its own case here.
    switch (key & 0x7F) {
        case 0x08:
            return "Ctrl-H, the left arrow, which moves back in a line being typed";
        case 0x15:
            return "Ctrl-U, the right arrow, which copies the screen into a line being typed";
        case 0x18:
            return "Ctrl-X, which cancels a line being typed";
        case 0x1B:
            return "ESC, which moves the cursor while a line is typed";
        default:
            return "RETURN, which ends a line being typed";
    }
}

// Only 1 takes the singular, so zero gives "0 lines". The words may include a verb, as in "byte
// follows" and "bytes follow", which keeps the verb in step with the count.
std::string countOf(int32_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string lines(int32_t count) {
    return countOf(count, "line", "lines");
}

std::string bytes(int32_t count) {
    return countOf(count, "byte", "bytes");
}

std::string listingLineText(size_t listingLine) {
    return "line " + std::to_string(listingLine);
}

// The article is part of the text because it differs: "an" suits both names here, and callers put
// nothing before it.
const char* programOf(BasicDialect dialect) {
    return dialect == BasicDialect::Applesoft ? "an Applesoft program" : "an Integer BASIC program";
}

// Why the bytes are no program: the words after "is not <a program>: ".
std::string programFaultText(const ProgramParse& parse) {
    const std::string offset = std::to_string(parse.offset);
    const std::string line = "the line at offset " + offset;
    // Each fault reads only the fields that its sentence needs. There is no default label, so a
    // compiler can warn when a new fault has no words yet.
    switch (parse.fault) {
        case ProgramFault::NoClosingLink:
            // The middle clause appears only when some lines were read: offset 40 after 3 lines
            // gives "it ends at offset 40, after 3 lines, without the link", and with no lines the
            // commas go too.
            return "it ends at offset " + offset +
                   (parse.lineCount > 0 ? ", after " + lines(parse.lineCount) + "," : "") +
                   " without the link 00 00 that closes the program";
        case ProgramFault::ClosedBeforeFirstLine:
            return "its link 00 00 at offset " + offset + " closes it before its first line";
        case ProgramFault::NoLineEnd:
            return line + " has no end byte 00 after its link and line number";
        case ProgramFault::NoBaseForFirstLink:
            return "the link at offset " + offset + " is " + hexWord(parse.link) +
                   ", but the next line is at offset " + std::to_string(parse.nextLine) +
                   ": no base address puts it there";
        case ProgramFault::LinkOffChain:
            // Shows where the link points and where it had to point. The sum is taken in 64 bits,
            // so a base of $FFF0 and a next line at offset 32 print as $10010 instead of wrapping
            // to $0010.
            return "the link at offset " + offset + " is " + hexWord(parse.link) +
                   ", but the next line, at offset " + std::to_string(parse.nextLine) +
                   ", lies at " + hexWord(int64_t{parse.base} + parse.nextLine) +
                   " (the first link puts the program at " + hexWord(parse.base) + ")";
        case ProgramFault::NoLine:
            return "it holds no line";
        case ProgramFault::LineTooShort:
            return line + " gives its length as " + std::to_string(parse.lineLength) +
                   ", less than the 4 bytes of the shortest line";
        case ProgramFault::LinePastEnd:
            return line + " is " + std::to_string(parse.lineLength) +
                   " bytes long and runs past the end at offset " + std::to_string(parse.count);
        case ProgramFault::NoEndToken:
            // The last byte lies one before the line's offset plus its length: a line at offset 10
            // that is 5 bytes long ends at 14.
            return line + " does not end with the end token 01: its last byte, at offset " +
                   std::to_string(parse.offset + parse.lineLength - 1) + ", is " +
                   programByte(parse.lastByte);
        case ProgramFault::None:
            break;
    }
    return {};
}

// `expected` says what the file should have been.
std::string notAProgramText(const BasicBlocks& blocks,
                            const std::string& expected = "a tokenized program is expected") {
    // The first piece must be a std::string, since + cannot join a literal to the const char* that
    // programOf returns.
    return std::string(" is not ") + programOf(blocks.dialect) + ": " +
           programFaultText(blocks.parse) + "; " + expected + "!";
}

// A character that text from a web page or a word processor puts where a
// plain one was meant, as Unicode and as Windows-1252 give it.
struct LookalikeCharacter {
    // The value compared when the listing's character was read as Unicode.
    uint32_t codePoint;
    // The value compared when only a single byte is known.
    uint8_t windows1252;
    // Carries its own article, because it opens the message after the column.
    const char* name;
    // Ends the message, so it brings its own full stop.
    const char* advice;
};

// Opening and closing quotes have separate entries with the same words, since each has its own
// code. An entry needs both codes, because either may be the one that matches.
constexpr LookalikeCharacter kLookalikes[] = {
    {0x2018, 0x91, "a curly quote", "type a plain ' instead."},
    {0x2019, 0x92, "a curly quote", "type a plain ' instead."},
    {0x201C, 0x93, "a curly quote", "type a plain \" instead."},
    {0x201D, 0x94, "a curly quote", "type a plain \" instead."},
    {0x00A0, 0xA0, "a non-breaking space", "type a plain blank instead."},
    {0x2013, 0x96, "a dash", "type a plain - instead."},
    {0x2014, 0x97, "a dash", "type a plain - instead."},
};

std::string codePointText(uint32_t codePoint) {
    // Holds U+, up to 8 hexadecimal digits and the closing zero. Short values are padded to four
    // digits, as in U+00A0, and larger ones keep all of theirs, as in U+1F600.
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(codePoint));
    return text;
}

// A character above 0x7F: named when it is a lookalike of a plain one.
std::string notPlainAsciiText(const ListingError& error) {
    for (const LookalikeCharacter& lookalike : kLookalikes) {
        const bool isUnicode = error.codePoint == lookalike.codePoint;
        // A code point of 0 means that none was read, and only then does the byte decide. Byte
        // 0x93 with code point 0 is reported as a curly quote "in Windows-1252"; code point 0x201C
        // gives the same name with U+201C. A code point that is in no entry passes through the
        // whole table whatever its byte is.
        if (!isUnicode && (error.codePoint != 0 || error.byte != lookalike.windows1252)) {
            continue;
        }
        return std::string(lookalike.name) + " (" +
               (isUnicode ? codePointText(error.codePoint)
                          : "byte " + textByte(error.byte) + " in Windows-1252") +
               "); " + lookalike.advice;
    }
    // Not a lookalike, so no plain substitute can be offered. The code point is shown when there
    // is one, and the raw byte otherwise.
    if (error.codePoint != 0) {
        return codePointText(error.codePoint) +
               " is not plain ASCII, which is all the Apple II stores as typed; type it in plain "
               "ASCII or remove it.";
    }
    return "byte " + textByte(error.byte) +
           " is not plain ASCII (it is Windows-1252 text or the high-bit text of a DOS 3.3 "
           "file); save the listing as plain ASCII text.";
}

std::string listingErrorText(const ListingError& error) {
    const std::string line = listingLineText(error.listingLine);
    // Faults at one character start with `where`, which adds the column; faults of a whole line,
    // such as its length or a lacking number, start with `line` alone. A new case should pick by
    // the same rule.
    const std::string where = line + ", column " + std::to_string(error.column) + ": ";
    switch (error.fault) {
        case ListingFault::ByteOrderMark:
            return where +
                   "the file starts with a UTF-8 byte-order mark; save the listing as plain ASCII "
                   "text, without it.";
        case ListingFault::Tab:
            return where +
                   "byte 0x09 is a tab, which the Apple II does not store as typed; use blanks "
                   "instead.";
        case ListingFault::ControlCharacter:
            return where + "byte " + textByte(error.byte) +
                   " is a control character, which the Apple II would act on or store as junk; "
                   "remove it.";
        case ListingFault::NotPlainAscii:
            return where + notPlainAsciiText(error);
        case ListingFault::LineTooLong:
            // The limit is printed from its constant, so this sentence follows if the limit
            // changes.
            return line + " has " + std::to_string(error.characters) +
                   " characters, more than the " + std::to_string(kLongestListingLine) +
                   " that the Apple II keeps of a typed line, and it would cut off the rest "
                   "without a word; split it into shorter lines.";
        case ListingFault::ZeroByteEscape:
            return where +
                   "{$00} stands for a 00 byte, which ends a line in memory, so no line can hold "
                   "it; remove it.";
        case ListingFault::NoLineNumber:
            return line +
                   " has no line number, so the Apple II would run it at once instead of storing "
                   "it; number it or remove it.";
        case ListingFault::LineNumberTooLarge:
            // The digits are joined as text, so a number of any length is printed without a
            // conversion that could overflow.
            return line + ": its line number " + error.digits + " is above " +
                   std::to_string(kLargestLineNumber) +
                   ", the largest the Apple II accepts; renumber the line.";
        case ListingFault::NoProgramLine:
            return line +
                   " ends the listing without a program line: every line is blank or was deleted "
                   "by a line number with nothing after it.";
        case ListingFault::UnescapedControlCharacter:
            // The raw byte is shown as it stands in the text file, but the escape offered has the
            // high bit set: byte 0x07 goes to byteEscape as 0x87. The | gives an int, hence the
            // cast back.
            return where + "byte " + textByte(error.byte) +
                   " is a control character; to store it in a string or REM text, write it " +
                   byteEscape(static_cast<uint8_t>(error.byte | 0x80)) +
                   ", as a listing writes it, or remove it.";
        case ListingFault::EndMark:
            // The underscore is printed as itself, while the other end mark has no visible shape
            // and is shown by its byte. Whatever is not an underscore is called DEL here.
            return where +
                   (error.byte == '_' ? std::string("_")
                                      : "byte " + textByte(error.byte) + ", DEL,") +
                   " reaches Integer BASIC as the end of the line, so the line cannot be typed; "
                   "remove it.";
        case ListingFault::BadByteEscape:
            return where + byteEscape(error.byte) +
                   " stands for no control character: in a listing {$XX} is one, $80 to $9F (or "
                   "$00 to $1F); type the character itself or remove it.";
        case ListingFault::TypedLineTooLong:
            return line + " has " + std::to_string(error.characters) +
                   " characters, more than the 255 that Integer BASIC's input buffer holds: the "
                   "256th would cancel the line; split it into shorter lines.";
        // The faults from here on quote the error that Integer BASIC itself would print, so a user
        // can match them to what the machine shows.
        case ListingFault::SyntaxErr:
            return where + "the Apple II would answer *** SYNTAX ERR here.";
        case ListingFault::LineNumberAbove32767:
            return where + "the Apple II would answer *** >32767 ERR here: its line number " +
                   error.digits +
                   " is above 32767, the largest Integer BASIC accepts; renumber the line.";
        case ListingFault::NumberAbove32767:
            return where + "the Apple II would answer *** >32767 ERR here: the number " +
                   error.digits +
                   " is above 32767, the largest Integer BASIC holds; use a smaller one.";
        case ListingFault::TokensTooLong:
            return where +
                   "the Apple II would answer *** TOO LONG ERR here: the line's tokens overflow "
                   "what its typed characters leave of the 256-byte input buffer; remove blanks "
                   "outside strings and REM text, or split the line.";
        case ListingFault::NestedTooDeep:
            return where +
                   "the Apple II would answer *** TOO LONG ERR here: the line nests too deep for "
                   "its parser; split it into simpler statements.";
        case ListingFault::None:
            break;
    }
    // Reached for None; the empty text keeps the function defined for a value that names no fault.
    return {};
}

std::string tooLargeText(const BasicBlocks& blocks) {
    // The length counts program bytes, which for a listing is not the size of the text file. "Its
    // lines tokenize to" tells the user why the number differs from what a directory shows.
    const bool isListing = blocks.source == BasicSource::Listing;
    if (blocks.dialect == BasicDialect::Integer) {
        return std::string(" is too large for Integer BASIC: ") +
               (isListing ? "its lines tokenize to " : "") + std::to_string(blocks.length) +
               " bytes; " + std::to_string(kIntegerLargestLength) + " at most" +
               (isListing ? ", the room below HIMEM on a 48K machine" : "") + "!";
    }
    // Applesoft loads upward from a fixed start, so the text can give the addresses the program
    // would fill. The last one may lie past $FFFF for a very long program, and hexWord then prints
    // the extra digit.
    return std::string(" is too large for Applesoft: ") +
           (isListing ? "its lines tokenize to " : "") + std::to_string(blocks.length) +
           " bytes, loaded from " + hexWord(kApplesoftProgramStart) + " through " +
           hexWord(applesoftLastAddress(blocks.length)) + "; " +
           std::to_string(kApplesoftTopAddress - kApplesoftProgramStart) + " at most!";
}

// Each faulty line of a refused listing, as many as were kept, then how many
// more there are.
std::vector<std::string> listingRefusalLines(const BasicBlocks& blocks) {
    std::vector<std::string> refusal;
    for (const ListingError& error : blocks.listingErrors) {
        refusal.push_back(", " + listingErrorText(error));
    }
    // The unsigned difference needs a total no smaller than the number of kept errors, or it would
    // wrap to a huge count. With 25 faulty lines and 20 kept, the closing line says 5 more.
    const size_t more = blocks.faultyListingLines - blocks.listingErrors.size();
    if (more > 0) {
        // Begins with a colon where the others begin with a comma, as it speaks of the file and
        // not of one of its lines.
        refusal.push_back(": and " + std::to_string(more) +
                          (more == 1 ? " more faulty line." : " more faulty lines."));
    }
    return refusal;
}

std::string basicRefusalText(const BasicBlocks& blocks) {
    switch (blocks.refusal) {
        case BasicRefusal::NotAProgram:
            return notAProgramText(blocks);
        case BasicRefusal::NeitherProgramNorListing:
            // Replaces the default ending, because this file could also have been a listing: the
            // offset of its first 00 byte shows why it was not read as one.
            return notAProgramText(
                blocks,
                "a tokenized program is expected, or a text listing, which holds no 00 byte (this "
                "file has one at offset " +
                    std::to_string(blocks.firstZeroOffset) + ")");
        case BasicRefusal::BothForms:
            // Both parses succeeded, so the line and byte counts of each are given to help the
            // user see which reading is right.
            return std::string(" reads as ") + programOf(blocks.dialect) + " both as it stands (" +
                   lines(blocks.parse.lineCount) + ", " + bytes(blocks.parse.count) +
                   ") and as a DOS 3.3 file after its 2-byte length (" +
                   lines(blocks.dosParse.lineCount) + ", " + bytes(blocks.dosParse.count) +
                   "): tapecast can't tell which is meant!";
        case BasicRefusal::TooLarge:
            return tooLargeText(blocks);
        // Listing faults need several lines, and basicRefusalLines sends them elsewhere before
        // calling here. Along with None they give an empty text.
        case BasicRefusal::ListingRefused:
        case BasicRefusal::None:
            break;
    }
    return {};
}

}  // namespace

std::vector<std::string> basicRefusalLines(const BasicBlocks& blocks) {
    // The one refusal that can give more than one line. The rest are a single sentence, and blocks
    // with no refusal give one empty string, not an empty list, so the refusal should be tested
    // before asking for lines.
    if (blocks.refusal == BasicRefusal::ListingRefused) {
        return listingRefusalLines(blocks);
    }
    return {basicRefusalText(blocks)};
}

std::vector<std::string> basicReportLines(const BasicBlocks& blocks) {
    // Both dialects use this count, in which the length takes in any bytes that follow the
    // program's end.
    const std::string made = lines(blocks.lineCount) + ", " + bytes(blocks.length);
    // Integer BASIC is reported and returned here, so the trailing bytes and the run on loading
    // are mentioned only for Applesoft.
    if (blocks.dialect == BasicDialect::Integer) {
        std::vector<std::string> report = {std::string(blocks.source == BasicSource::Listing
                                                           ? "Integer BASIC listing: "
                                                           : "Integer BASIC program: ") +
                                           made + ", loads below HIMEM"};
        if (blocks.tooLargeWithDos) {
            report.push_back("Note: it is over " + std::to_string(kIntegerLargestLengthWithDos) +
                             " bytes: with DOS 3.3 in memory, LOAD gives MEM FULL");
        }
        // Tested apart from the DOS note above, so a program can get both notes, DOS first.
        if (blocks.tooLargeFor16K) {
            report.push_back("Note: it is over " + std::to_string(kIntegerLargestLengthOn16K) +
                             " bytes, so it needs 32K or more: on a 16K Apple II, as many "
                             "original ones were, LOAD gives MEM FULL");
        }
        return report;
    }
    // "And runs" is added only when the blocks are set to start the program; otherwise the line
    // ends at the load address.
    std::vector<std::string> report = {std::string(blocks.source == BasicSource::Listing
                                                       ? "Applesoft listing: "
                                                       : "Applesoft program: ") +
                                       made + ", loads at " + hexWord(kApplesoftProgramStart) +
                                       (blocks.runsOnLoad ? " and runs" : "")};
    const int32_t trailing = blocks.trailingBytes;
    if (trailing > 0) {
        // "Of these" points back to the byte count in the summary, so this line has to come right
        // after it. Three bytes "follow" and "load"; one byte "follows" and "loads".
        report.push_back("Of these, " + countOf(trailing, "byte follows", "bytes follow") +
                         " the program's end and " + (trailing == 1 ? "loads" : "load") +
                         " with it");
    }
    // Unlike the Integer note, which gives a size limit, this one gives the last address filled
    // beside the highest one free under DOS, since here the load succeeds and does its damage
    // silently.
    if (blocks.tooLargeWithDos) {
        report.push_back("Note: it fills memory up to " +
                         hexWord(applesoftLastAddress(blocks.length)) + ", above " +
                         hexWord(kApplesoftTopAddressWithDos) +
                         ": with DOS 3.3 in memory, loading it overwrites DOS");
    }
    return report;
}

std::string listingNoteText(const ListingNote& note) {
    // Two numberings meet in these notes: a listing line is a position in the text file, and a
    // BASIC line is the number typed at its start. Keep "line" and "BASIC line" apart in new
    // texts.
    const std::string line = listingLineText(note.listingLine);
    const std::string number = std::to_string(note.number);
    // Names the earlier line by the current BASIC number, which is right only where both lines
    // share that number, as when one replaces or deletes the other.
    const std::string typedAt =
        "BASIC line " + number + ", typed at " + listingLineText(note.earlierListingLine);
    switch (note.kind) {
        // Applesoft finds keywords across blanks: in IF X = A THEN, the A and the T of THEN make
        // AT, and the line then holds AT HEN.
        case ListingNoteKind::ThenLostItsT: {
            const std::string keyword(note.keyword);
            return line + " (BASIC line " + number + "): THEN lost its T to the keyword " +
                   keyword + ", so the line holds " + keyword +
                   " HEN, as it would on the Apple II; put the condition in parentheses, IF (...) "
                   "THEN, or end it in a comparison such as <>0, so that no letter comes just "
                   "before THEN.";
        }
        case ListingNoteKind::Replaces:
            return line + " replaces " + typedAt + ", as retyping a line on the Apple II does.";
        case ListingNoteKind::Deletes:
            return line + " deletes " + typedAt +
                   ": a line number with nothing after it deletes that line on the Apple II.";
        case ListingNoteKind::BelowPrevious:
            // Here the two BASIC numbers differ, so the earlier one comes from its own field and
            // not from `typedAt`. With 20 typed before 10, the note is about 10 and names 20.
            return line + " (BASIC line " + number + ") is numbered below BASIC line " +
                   std::to_string(note.earlierNumber) + ", typed at " +
                   listingLineText(note.earlierListingLine) +
                   " before it: the Apple II keeps its lines in number order, so it goes before "
                   "that one.";
        case ListingNoteKind::StoredKey:
            // The byte appears in three ways: as the escape in the listing, as the value in
            // memory, and as the key's name with its effect.
            return line + " (BASIC line " + number + "), column " + std::to_string(note.column) +
                   ": " + byteEscape(note.byte) + " stores " + programByte(note.byte) + ", " +
                   storedKeyText(note.byte) +
                   ", so typing cannot give it; the program holds it as a program loaded from tape "
                   "can.";
    }
    return {};
}

std::string leaderText(int32_t leaderMilliseconds, int32_t sampleRate) {
    std::string message = "-p " + std::to_string(leaderMilliseconds);
    const int32_t cycles = leaderCycleCount(leaderMilliseconds);
    // Leaves before the division below, which would fail with a sample rate of 0.
    if (cycles <= 0) {
        return message + " gives no leader";
    }
    // The duration is truncated to hundredths: never rounded up to the least.
    const int64_t hundredths = int64_t{cycles} * cycleLength(kLeaderFrequency) * 100 / sampleRate;
    // Adding 100 and dropping the first digit keeps a leading zero: 1205 hundredths leave 5, which
    // becomes 105 and then "05", so the text reads 12.05 and not 12.5.
    const std::string fraction = std::to_string(100 + hundredths % 100).substr(1);
    return message + " gives a leader of " + std::to_string(hundredths / 100) + "." + fraction +
           " s";
}

std::string shortLoadLeaderText(int32_t leaderMilliseconds, int32_t sampleRate) {
    // A leader of some cycles is too short only at a positive rate.
    std::string message = leaderText(leaderMilliseconds, sampleRate);
    // The least duration is kept in tenths, so the quotient and the remainder give the digits
    // around the point: 35 would print as 3.5.
    message += ", too short for BASIC's LOAD (" + std::to_string(kLoadLeaderTenthsOfSeconds / 10) +
               "." + std::to_string(kLoadLeaderTenthsOfSeconds % 10) + " s at least): at " +
               std::to_string(sampleRate) + " samples per second";
    const int32_t least = leastLoadLeaderMilliseconds(sampleRate);
    // A result of 0 or less means that no leader setting is long enough at this rate. A lower
    // sample rate then helps, because the same number of samples lasts longer.
    message += least > 0 ? ", use -p " + std::to_string(least) + " or more!"
                         : " no -p gives that, so lower -f!";
    return message;
}
