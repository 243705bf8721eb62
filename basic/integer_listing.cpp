#include "integer_listing.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "integer_entry.h"

namespace {

constexpr uint8_t kDel = 0x7F;

// Why the machine would not store the line as typed, in the listing's terms.
ListingError lineFault(const IntegerLine& line, size_t listingLine) {
    ListingError error{.listingLine = listingLine, .column = line.column};
    switch (line.status) {
        case IntegerLineStatus::Tokenized:
        case IntegerLineStatus::Blank:
            return {};
        case IntegerLineStatus::SyntaxErr:
            error.fault = ListingFault::SyntaxErr;
            break;
        case IntegerLineStatus::Over32767:
            error.fault = line.isLineNumber ? ListingFault::LineNumberAbove32767
                                            : ListingFault::NumberAbove32767;
            error.digits = line.number;
            break;
        case IntegerLineStatus::TooLong:
            error.fault =
                line.nestedTooDeep ? ListingFault::NestedTooDeep : ListingFault::TokensTooLong;
            break;
        case IntegerLineStatus::LineTooLong:
            error.fault = ListingFault::TypedLineTooLong;
            error.characters = line.typedLength;
            break;
        case IntegerLineStatus::Untypable:
            // The characters that no Apple II types are refused before.
            error.fault = ListingFault::EndMark;
            error.byte = line.character;
            break;
        case IntegerLineStatus::NoLineNumber:
            error.fault = ListingFault::NoLineNumber;
            break;
        case IntegerLineStatus::BadBraceEscape:
            error.fault = ListingFault::BadByteEscape;
            error.byte = line.character;
            break;
    }
    return error;
}

// One line of the file typed at the prompt: entered into `program`, skipped
// when blank, or refused.
ListingError typeLine(std::string_view line, size_t listingLine, IntegerProgramEntry& program) {
    ListingError error = untypableCharacter(line, listingLine);
    if (error.fault == ListingFault::ControlCharacter) {
        // A listing gives a control key as {$XX}; DEL reaches the machine as
        // the end of the line.
        error.fault =
            error.byte == kDel ? ListingFault::EndMark : ListingFault::UnescapedControlCharacter;
    }
    if (error.fault != ListingFault::None) {
        return error;
    }
    return lineFault(program.enter(line, listingLine).line, listingLine);
}

ListingNote listingNote(const IntegerEntryNote& note) {
    ListingNote listed{.listingLine = note.sourceLine,
                       .number = note.basicLine,
                       .earlierListingLine = note.otherSourceLine};
    switch (note.kind) {
        case IntegerNoteKind::Replaced:
            listed.kind = ListingNoteKind::Replaces;
            break;
        case IntegerNoteKind::Deleted:
            listed.kind = ListingNoteKind::Deletes;
            break;
        case IntegerNoteKind::BelowPrevious:
            listed.kind = ListingNoteKind::BelowPrevious;
            listed.earlierNumber = note.otherBasicLine;
            break;
        case IntegerNoteKind::StoredKey:
            listed.kind = ListingNoteKind::StoredKey;
            listed.column = note.key.column;
            listed.byte = note.key.key;
            break;
    }
    return listed;
}

}  // namespace

IntegerListing tokenizeIntegerListing(const uint8_t* bytes, size_t length) {
    IntegerListing listing;
    ListingFaults faults;
    // The program is measured whole, never cut at MEM FULL: what counts is
    // that LOAD takes it, which the caller checks.
    IntegerProgramEntry program(std::numeric_limits<int32_t>::max());
    const size_t lineCount =
        typeListingLines(bytes, length, faults, [&](std::string_view line, size_t listingLine) {
            return typeLine(line, listingLine, program);
        });
    if (faults.count == 0 && program.lineCount() == 0) {
        faults.keep(
            {.fault = ListingFault::NoProgramLine, .listingLine = std::max<size_t>(lineCount, 1)});
    }
    if (faults.count > 0) {
        listing.errors = std::move(faults.kept);
        listing.faultyLineCount = faults.count;
        return listing;
    }
    listing.program = program.program();
    listing.lineCount = static_cast<int32_t>(program.lineCount());
    for (const IntegerEntryNote& note : program.notes()) {
        listing.notes.push_back(listingNote(note));
    }
    listing.moreNotes = program.noteCount() - listing.notes.size();
    return listing;
}
