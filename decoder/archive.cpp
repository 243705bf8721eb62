/*
 * Turns decoded blocks, handed over one at a time, into named files, report lines and at last a
 * tab-separated index; it only builds these in memory and writes nothing to disk. archiveBlock
 * numbers a block by its place in the vector, asks pairedKind whether the block before it
 * announced it as a BASIC program, and has archiveProgram list the program if so. archiveIndex
 * derives the file names afresh from position, verdict and kind, so it needs the same vector,
 * whole and in order, for its rows to match the files.
 */
#include "archive.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "basic/applesoft_lister.h"
#include "basic/integer_lister.h"

namespace {

// LOAD's header blocks: Applesoft's length lo, length hi and run flag;
// Integer BASIC's length lo and hi.
constexpr size_t kApplesoftHeaderBytes = 3;
constexpr size_t kIntegerHeaderBytes = 2;

// The files of one block, by what it holds.
std::string dataFileName(size_t number, BlockVerdict verdict) {
    switch (verdict) {
        case BlockVerdict::Ok:
            break;
        case BlockVerdict::Fail:
            return blockName(number) + "-fail.bin";
        // Both ways of stopping early share one suffix: block 7 becomes 007-damaged.bin for
        // either, and 007-fail.bin when only its checksum is wrong.
        case BlockVerdict::Error:
        case BlockVerdict::Cut:
            return blockName(number) + "-damaged.bin";
    }
    return blockName(number) + ".bin";
}

// Answers "integer" for whatever is not Applesoft, so callers first make sure that the block is
// one of the two programs.
const char* dialectName(BlockKind kind) {
    return kind == BlockKind::Applesoft ? "applesoft" : "integer";
}

std::string listingFileName(size_t number, BlockKind kind) {
    return blockName(number) + "-" + dialectName(kind) + ".bas";
}

// A failed checksum does not count: that block still ended, so its length is complete and
// pairedKind can hold it to the exact announced length.
bool isDamaged(BlockVerdict verdict) {
    return verdict == BlockVerdict::Error || verdict == BlockVerdict::Cut;
}

// Which program `header` announces for `block`, the block after it: one of
// the announced length (L + 1 bytes for Applesoft, N for Integer BASIC), or
// a damaged one no longer than that, whatever its bytes. Binary for none. A
// header must have ended, checked or not, and not be part of a pair already.
BlockKind pairedKind(const ArchivedBlock& header, const ArchivedBlock& block) {
    // The kind shows earlier pairing because archiveBlock overwrites Binary on both halves of a
    // pair, so a program can't serve as the next block's header.
    if (header.kind != BlockKind::Binary || isDamaged(header.verdict)) {
        return BlockKind::Binary;
    }
    const size_t headerBytes = header.bytes.size();
    if (headerBytes != kApplesoftHeaderBytes && headerBytes != kIntegerHeaderBytes) {
        return BlockKind::Binary;
    }
    // Low byte first: 10 08 in hex announces $0810, or 2064, and the Applesoft branch below raises
    // that to 2065. The size check above guarantees that both bytes exist.
    size_t announced = header.bytes[0] | size_t{header.bytes[1]} << 8;
    if (headerBytes == kApplesoftHeaderBytes) {
        // The padding byte after the program.
        ++announced;
    }
    const size_t length = block.bytes.size();
    // With 2065 announced, a damaged block of 900 bytes is still taken as the program's beginning,
    // while one of 900 bytes that ended, even with a failed checksum, stays Binary.
    if (length == announced || (isDamaged(block.verdict) && length < announced)) {
        return headerBytes == kApplesoftHeaderBytes ? BlockKind::Applesoft : BlockKind::Integer;
    }
    return BlockKind::Binary;
}

std::string hexWord(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", value);
    return text;
}

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A note for the first of `count` alike, with how many more there are.
std::string noteLine(std::string text, size_t count) {
    // The count includes the one the text describes, so 3 alike give "(and 2 more)". The text
    // comes without its full stop, which is added after the tally.
    if (count > 1) {
        text += " (and " + std::to_string(count - 1) + " more)";
    }
    return "Note: " + text + ".";
}

// The notes on an Applesoft listing: one line for each kind of note, naming
// the first and counting the rest.
void addApplesoftNotes(const std::vector<ApplesoftListingNote>& notes, const std::string& program,
                       std::vector<std::string>& lines) {
    // This array sets the order of the report lines, whatever order the lister found things in; a
    // kind left out of it would never be reported.
    const ApplesoftNoteKind order[] = {
        ApplesoftNoteKind::LinkDiffers, ApplesoftNoteKind::TokenPastTable,
        ApplesoftNoteKind::LineTooLong, ApplesoftNoteKind::BytesAfterEnd};
    for (const ApplesoftNoteKind kind : order) {
        const auto first = std::find_if(notes.begin(), notes.end(),
                                        [kind](const auto& note) { return note.kind == kind; });
        if (first == notes.end()) {
            continue;
        }
        // Counts over the whole list, including the first match; count_if returns a signed number,
        // hence the cast.
        const auto count = static_cast<size_t>(std::count_if(
            notes.begin(), notes.end(), [kind](const auto& note) { return note.kind == kind; }));
        const std::string line = std::to_string(first->lineNumber);
        switch (kind) {
            case ApplesoftNoteKind::LinkDiffers:
                lines.push_back(noteLine("line " + line + "'s stored link is " +
                                             hexWord(first->storedLink) + ", LOAD rebuilds it as " +
                                             hexWord(first->rebuiltLink) +
                                             " (a program saved from another address has every "
                                             "link different)",
                                         count));
                break;
            case ApplesoftNoteKind::TokenPastTable: {
                char token[8];
                std::snprintf(token, sizeof token, "$%02X", static_cast<unsigned>(first->token));
                lines.push_back(noteLine("line " + line + " holds token " + token +
                                             ", past the keyword table, listed as {" + token + "}",
                                         count));
                break;
            }
            case ApplesoftNoteKind::LineTooLong:
                lines.push_back(noteLine(
                    "line " + line +
                        " has no end within its first 256 bytes, listed as {line too long}",
                    count));
                break;
            case ApplesoftNoteKind::BytesAfterEnd:
                // first->count is a number of bytes carried by the note, not the local tally of
                // notes, so the line is built without noteLine.
                lines.push_back("Note: " + plural(first->count, "byte", "bytes") +
                                " after the final link, kept in " + program + ".");
                break;
        }
    }
}

// The listing's text, one line each, with `{damaged from here}` where it
// stops short: at the end of a line cut short, or on a line of its own.
std::vector<uint8_t> listingText(const ProgramListing& listing) {
    std::string text;
    for (size_t at = 0; at < listing.lines.size(); ++at) {
        text += listing.lines[at];
        const bool last = at + 1 == listing.lines.size();
        // Only the last line can lose its line break, and only when damage struck inside it: "20
        // GO" then ends as "20 GO{damaged from here}". If the damage fell between lines, the break
        // stays and the mark stands alone.
        if (!last || !listing.damage || !listing.damage->midLine) {
            text += '\n';
        }
    }
    if (listing.damage) {
        text += "{damaged from here}\n";
    }
    return {text.begin(), text.end()};
}

const char* verdictText(BlockVerdict verdict) {
    switch (verdict) {
        case BlockVerdict::Ok:
            break;
        case BlockVerdict::Fail:
            return "FAIL";
        case BlockVerdict::Error:
            return "error";
        case BlockVerdict::Cut:
            return "cut";
    }
    return "OK";
}

// ", checksum FAIL" and the like after what the block holds, then its
// quality.
std::string blockEnding(const ArchivedBlock& block) {
    // Each part brings its own leading comma, so the result can follow any phrase, as in "120
    // bytes, checksum FAIL, quality 87 %". A good checksum adds nothing.
    std::string text;
    switch (block.verdict) {
        case BlockVerdict::Ok:
            break;
        case BlockVerdict::Fail:
            text += ", checksum FAIL";
            break;
        case BlockVerdict::Error:
            text += ", decoding error at " + block.faultTime;
            break;
        case BlockVerdict::Cut:
            text += ", cut by the end of the recording";
            break;
    }
    if (block.quality) {
        char quality[32];
        std::snprintf(quality, sizeof quality, ", quality %.0f %%", block.quality->qualityPercent);
        text += quality;
    }
    return text;
}

// The program of a pair: its files, its report line and notes.
void archiveProgram(const ArchivedBlock& header, size_t headerNumber, const ArchivedBlock& block,
                    size_t number, BlockArchiving& archiving) {
    const size_t announced = header.bytes[0] | size_t{header.bytes[1]} << 8;
    // Drops Applesoft's padding byte: with 2064 announced and 2065 received, 2064 are listed and
    // saved as the program, while the block's own file keeps all 2065. A damaged block that is
    // shorter gives just what it has.
    const size_t length = std::min(announced, block.bytes.size());
    // Only a view of the block's bytes, so the block must stay unmoved until this function
    // returns; archiveBlock stores it afterwards.
    const std::span<const uint8_t> program(block.bytes.data(), length);
    const std::string programName = blockName(number) + "-" + dialectName(block.kind) + ".bin";
    std::vector<std::string> notes;
    ProgramListing listing;
    if (block.kind == BlockKind::Applesoft) {
        ApplesoftProgramListing applesoft = listApplesoftProgram(program);
        addApplesoftNotes(applesoft.notes, programName, notes);
        listing = std::move(applesoft.listing);
    } else {
        listing = listIntegerProgram(program);
    }
    // A header that broke off never gets here, since pairedKind turns it away; one that ended with
    // a bad checksum does, and its length is used with this warning.
    if (header.verdict == BlockVerdict::Fail) {
        notes.push_back("Note: its header, block " + blockName(headerNumber) +
                        ", failed its checksum, so the program's length may be wrong.");
    }
    // The offset is set against the announced length rather than the received one, so that the
    // reader sees how much of the program is missing.
    if (listing.damage) {
        notes.push_back("Note: the listing stops at byte " +
                        std::to_string(listing.damage->offset) + " of the " +
                        std::to_string(announced) +
                        " that the header announces, marked {damaged from here}.");
    }
    archiving.files.push_back({listingFileName(number, block.kind), listingText(listing)});
    archiving.files.push_back({programName, {program.begin(), program.end()}});
    archiving.reportLines.push_back(
        "Block " + blockName(number) + ": " +
        (block.kind == BlockKind::Applesoft ? "Applesoft program, " : "Integer BASIC program, ") +
        plural(listing.lines.size(), "line", "lines") + ", " + plural(length, "byte", "bytes") +
        blockEnding(block));
    // The notes were gathered first but follow the summary line, which needs the finished listing
    // for its line count.
    archiving.reportLines.insert(archiving.reportLines.end(), notes.begin(), notes.end());
}

// archiveBlock assigns only the two programs and their headers; the fast-loader and disk kinds
// come from outside and pass through to the index unchanged.
const char* kindName(BlockKind kind) {
    switch (kind) {
        case BlockKind::Binary:
            break;
        case BlockKind::ApplesoftHeader:
            return "applesoft-header";
        case BlockKind::Applesoft:
            return "applesoft";
        case BlockKind::IntegerHeader:
            return "integer-header";
        case BlockKind::Integer:
            return "integer";
        case BlockKind::FastLoader:
            return "fast-loader";
        case BlockKind::FastSegment:
            return "fast-segment";
        case BlockKind::DiskWriter:
            return "disk-writer";
        case BlockKind::DiskChunk:
            return "disk-chunk";
    }
    return "binary";
}

// A figure of the index, or an empty field when there is none.
std::string field(const char* format, std::optional<double> value) {
    // An empty string still takes up its column, so the later fields of the row keep their places.
    if (!value) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

}  // namespace

// Pads to three digits and grows beyond them: 7 gives 007 and 1000 gives 1000. Sorting the files
// by name therefore follows block order up to 999.
std::string blockName(size_t number) {
    char name[24];
    std::snprintf(name, sizeof name, "%03zu", number);
    return name;
}

// Named after the image's first chunk: 4 gives 004-disk.po when whole and in ProDOS order, or
// 004-disk-damaged.dsk when neither.
std::string diskImageFileName(size_t firstChunk, bool whole, bool prodosOrder) {
    return blockName(firstChunk) + (whole ? "-disk" : "-disk-damaged") +
           (prodosOrder ? ".po" : ".dsk");
}

BlockArchiving archiveBlock(std::vector<ArchivedBlock>& blocks, ArchivedBlock block) {
    BlockArchiving archiving;
    // Counted from 1 and taken before the block is stored, so each call must append exactly one
    // block for the numbers to stay in step with archiveIndex.
    const size_t number = blocks.size() + 1;
    // Only a Binary block is tested for pairing; one that arrives with a more specific kind keeps
    // it.
    if (!blocks.empty() && block.kind == BlockKind::Binary) {
        block.kind = pairedKind(blocks.back(), block);
    }
    // Each block gets this file of its unaltered bytes, programs included. The bytes are copied
    // here because the block itself is still needed below.
    archiving.files.push_back({dataFileName(number, block.verdict), block.bytes});
    if (block.kind == BlockKind::Applesoft || block.kind == BlockKind::Integer) {
        // The header is the block that pairedKind accepted, so a block must not arrive already
        // marked as a program. The reference is good only until the push_back below, which may
        // move the vector's elements.
        ArchivedBlock& header = blocks.back();
        // The header's own file and report line went out with the previous call, as for any plain
        // block; its new kind shows only in the index and in later pairing.
        header.kind = block.kind == BlockKind::Applesoft ? BlockKind::ApplesoftHeader
                                                         : BlockKind::IntegerHeader;
        archiveProgram(header, number - 1, block, number, archiving);
    } else {
        archiving.reportLines.push_back("Block " + blockName(number) + ": " +
                                        plural(block.bytes.size(), "byte", "bytes") +
                                        blockEnding(block));
    }
    // Last, because the move empties the block that the steps above still read.
    blocks.push_back(std::move(block));
    return archiving;
}

std::string archiveIndex(std::span<const ArchivedBlock> blocks) {
    std::string index =
        "block\tstart_s\tend_s\tbytes\tchecksum\tkind\tfile\tlisting\tleader_s\tspeed_pct\t"
        "margin_pct\tnear\tpeak_dbfs\tquality_pct\tload_address\n";
    for (size_t at = 0; at < blocks.size(); ++at) {
        const ArchivedBlock& block = blocks[at];
        const size_t number = at + 1;
        const bool program = block.kind == BlockKind::Applesoft || block.kind == BlockKind::Integer;
        const std::optional<BlockQuality>& quality = block.quality;
        // Picks one figure by member pointer, or gives an empty field when the block has no
        // quality measured.
        auto figure = [&](const char* format, double BlockQuality::*member) {
            return field(format,
                         quality ? std::optional<double>((*quality).*member) : std::nullopt);
        };
        // The fifteen values stand in the order of the heading's names; a column added or moved
        // must change in both places.
        const std::string row[] = {
            blockName(number),
            field("%.6f", block.startSeconds),
            field("%.6f", block.endSeconds),
            std::to_string(block.bytes.size()),
            verdictText(block.verdict),
            kindName(block.kind),
            dataFileName(number, block.verdict),
            program ? listingFileName(number, block.kind) : std::string(),
            figure("%.3f", &BlockQuality::leaderSeconds),
            figure("%.2f", &BlockQuality::speedPercent),
            figure("%.1f", &BlockQuality::marginPercent),
            quality ? std::to_string(quality->nearCells) : std::string(),
            field("%.1f", block.peakDbfs),
            figure("%.1f", &BlockQuality::qualityPercent),
            block.loadAddress ? hexWord(*block.loadAddress) : std::string(),
        };
        for (const std::string& value : row) {
            index += value;
            // The last value is known by its address, which works only because the loop takes
            // references into the array; a copy would never match, and no row would end.
            index += &value == &row[std::size(row) - 1] ? '\n' : '\t';
        }
    }
    return index;
}
