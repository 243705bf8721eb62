#include "basic_program.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "applesoft_listing.h"

namespace {

int32_t wordAt(const uint8_t* bytes, int32_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8;
}

// An address as $XXXX; one that a file's offsets take past $FFFF gets more
// digits.
std::string hexWord(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "$%04llX", static_cast<unsigned long long>(value));
    return text;
}

std::string hexByte(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "$%02X", static_cast<unsigned>(value));
    return text;
}

std::string countOf(int32_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

ProgramParse refused(std::string reason) {
    ProgramParse parse;
    parse.reason = std::move(reason);
    return parse;
}

const char* dialectName(BasicDialect dialect) {
    return dialect == BasicDialect::Applesoft ? "an Applesoft program" : "an Integer BASIC program";
}

// `expected` says what the file should have been.
std::string notAProgram(BasicDialect dialect, const std::string& reason,
                        const std::string& expected = "a tokenized program is expected") {
    return std::string(" is not ") + dialectName(dialect) + ": " + reason + "; " + expected + "!";
}

// Where the Applesoft line at `offset` ends, after its link, its line number
// and its tokens up to the 00 that closes it: the offset of the next line, or
// -1 when no 00 comes before the end.
int32_t nextLineOffset(const uint8_t* bytes, int32_t offset, int32_t count) {
    if (count - offset <= 4) {
        return -1;
    }
    for (int32_t at = offset + 4; at < count; ++at) {
        if (bytes[at] == 0) {
            return at + 1;
        }
    }
    return -1;
}

BasicBlocks refusedBlocks(std::string refusal) {
    BasicBlocks blocks;
    blocks.refusal = std::move(refusal);
    return blocks;
}

}  // namespace

ProgramParse parseApplesoft(const uint8_t* bytes, int32_t count) {
    // The base address that the first link sets; the others must agree.
    int32_t base = 0;
    int32_t lineCount = 0;
    int32_t offset = 0;
    for (;;) {
        if (count - offset < 2) {
            const std::string after =
                lineCount > 0 ? ", after " + countOf(lineCount, "line", "lines") + "," : "";
            return refused("it ends at offset " + std::to_string(offset) + after +
                           " without the link 00 00 that closes the program");
        }
        const int32_t link = wordAt(bytes, offset);
        if (link == 0) {
            if (lineCount == 0) {
                return refused("its link 00 00 at offset " + std::to_string(offset) +
                               " closes it before its first line");
            }
            ProgramParse parse;
            parse.parsed = true;
            parse.lineCount = lineCount;
            parse.programLength = offset + 2;
            return parse;
        }
        const int32_t next = nextLineOffset(bytes, offset, count);
        if (next < 0) {
            return refused("the line at offset " + std::to_string(offset) +
                           " has no end byte 00 after its link and line number");
        }
        if (lineCount == 0) {
            base = link - next;
            if (base < 0) {
                return refused("the link at offset 0 is " + hexWord(link) +
                               ", but the next line is at offset " + std::to_string(next) +
                               ": no base address puts it there");
            }
        } else if (link - next != base) {
            return refused("the link at offset " + std::to_string(offset) + " is " + hexWord(link) +
                           ", but the next line, at offset " + std::to_string(next) + ", lies at " +
                           hexWord(int64_t{base} + next) + " (the first link puts the program at " +
                           hexWord(base) + ")");
        }
        ++lineCount;
        offset = next;
    }
}

ProgramParse parseInteger(const uint8_t* bytes, int32_t count) {
    if (count <= 0) {
        return refused("it holds no line");
    }
    int32_t lineCount = 0;
    for (int32_t offset = 0; offset < count;) {
        const int32_t length = bytes[offset];
        const std::string line = "the line at offset " + std::to_string(offset);
        if (length < 4) {
            return refused(line + " gives its length as " + std::to_string(length) +
                           ", less than the 4 bytes of the shortest line");
        }
        if (length > count - offset) {
            return refused(line + " is " + std::to_string(length) +
                           " bytes long and runs past the end at offset " + std::to_string(count));
        }
        const int32_t last = offset + length - 1;
        if (bytes[last] != 0x01) {
            return refused(line + " does not end with the end token 01: its last byte, at offset " +
                           std::to_string(last) + ", is " + hexByte(bytes[last]));
        }
        ++lineCount;
        offset += length;
    }
    ProgramParse parse;
    parse.parsed = true;
    parse.lineCount = lineCount;
    parse.programLength = count;
    return parse;
}

ProgramParse parseProgram(BasicDialect dialect, const uint8_t* bytes, int32_t count) {
    return dialect == BasicDialect::Applesoft ? parseApplesoft(bytes, count)
                                              : parseInteger(bytes, count);
}

namespace {

enum class ApplesoftSource { TokenizedProgram, Listing };

BasicBlocks applesoftBlocks(const uint8_t* image, int32_t length, bool runOnLoad,
                            ApplesoftSource source) {
    const bool fromListing = source == ApplesoftSource::Listing;
    // LOAD fills $801 through $801 + L: the L bytes and one 00 after them.
    // Checked first, as a listing's image past 64 KiB has wrapped links.
    const int32_t largest = kApplesoftTopAddress - kApplesoftProgramStart;
    const int64_t top = int64_t{kApplesoftProgramStart} + length;
    if (length > largest) {
        return refusedBlocks(std::string(" is too large for Applesoft: ") +
                             (fromListing ? "its lines tokenize to " : "") +
                             std::to_string(length) + " bytes, loaded from " +
                             hexWord(kApplesoftProgramStart) + " through " + hexWord(top) + "; " +
                             std::to_string(largest) + " at most!");
    }
    const ProgramParse parse = parseApplesoft(image, length);
    if (!parse.parsed) {
        return refusedBlocks(notAProgram(BasicDialect::Applesoft, parse.reason));
    }

    BasicBlocks blocks;
    blocks.made = true;
    blocks.header = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                     runOnLoad ? kApplesoftLockToRun : kApplesoftLock};
    blocks.program.assign(image, image + length);
    blocks.program.push_back(0);
    // A program that runs at once keeps its links as loaded: each must point
    // to the next line where LOAD puts it.
    for (int32_t offset = 0; offset < parse.programLength - 2;) {
        const int32_t next = nextLineOffset(image, offset, length);
        const int32_t link = kApplesoftProgramStart + next;
        blocks.program[static_cast<size_t>(offset)] = static_cast<uint8_t>(link & 0xFF);
        blocks.program[static_cast<size_t>(offset) + 1] = static_cast<uint8_t>(link >> 8);
        offset = next;
    }

    blocks.report.push_back(
        std::string(fromListing ? "Applesoft listing: " : "Applesoft program: ") +
        countOf(parse.lineCount, "line", "lines") + ", " + countOf(length, "byte", "bytes") +
        ", loads at " + hexWord(kApplesoftProgramStart) + (runOnLoad ? " and runs" : ""));
    const int32_t trailing = length - parse.programLength;
    if (trailing > 0) {
        blocks.report.push_back("Of these, " + countOf(trailing, "byte follows", "bytes follow") +
                                " the program's end and " + (trailing == 1 ? "loads" : "load") +
                                " with it");
    }
    if (top > kApplesoftTopAddressWithDos) {
        blocks.report.push_back("Note: it fills memory up to " + hexWord(top) + ", above " +
                                hexWord(kApplesoftTopAddressWithDos) +
                                ": with DOS 3.3 in memory, loading it overwrites DOS");
    }
    return blocks;
}

// A text listing, tokenized, as the blocks of Applesoft's LOAD.
BasicBlocks listingBlocks(const uint8_t* bytes, int32_t count, bool runOnLoad) {
    const ApplesoftListing listing = tokenizeApplesoftListing(bytes, static_cast<size_t>(count));
    if (!listing.tokenized) {
        return refusedBlocks(", " + listing.error);
    }
    // Some 240 bytes a line at most, for at most 64000 line numbers: the
    // image's length fits.
    BasicBlocks blocks =
        applesoftBlocks(listing.image.data(), static_cast<int32_t>(listing.image.size()), runOnLoad,
                        ApplesoftSource::Listing);
    if (blocks.made) {
        for (const std::string& note : listing.notes) {
            blocks.listingNotes.push_back(", " + note);
        }
    }
    return blocks;
}

}  // namespace

BasicBlocks makeApplesoftBlocks(const uint8_t* image, int32_t length, bool runOnLoad) {
    return applesoftBlocks(image, length, runOnLoad, ApplesoftSource::TokenizedProgram);
}

BasicBlocks makeIntegerBlocks(const uint8_t* program, int32_t length) {
    const ProgramParse parse = parseInteger(program, length);
    if (!parse.parsed) {
        return refusedBlocks(notAProgram(BasicDialect::Integer, parse.reason));
    }
    if (length > kIntegerLargestLength) {
        return refusedBlocks(" is too large for Integer BASIC: " + std::to_string(length) +
                             " bytes; " + std::to_string(kIntegerLargestLength) + " at most!");
    }

    BasicBlocks blocks;
    blocks.made = true;
    blocks.header = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    blocks.program.assign(program, program + length);
    blocks.report.push_back("Integer BASIC program: " + countOf(parse.lineCount, "line", "lines") +
                            ", " + countOf(length, "byte", "bytes") + ", loads below HIMEM");
    if (length > kIntegerLargestLengthWithDos) {
        blocks.report.push_back("Note: it is over " + std::to_string(kIntegerLargestLengthWithDos) +
                                " bytes: with DOS 3.3 in memory, LOAD gives MEM FULL");
    }
    return blocks;
}

BasicBlocks makeBasicBlocks(BasicDialect dialect, const uint8_t* bytes, int32_t count,
                            bool runOnLoad) {
    const bool isListing = isApplesoftListing(bytes, static_cast<size_t>(count));
    if (dialect == BasicDialect::Applesoft && isListing) {
        return listingBlocks(bytes, count, runOnLoad);
    }
    const ProgramParse memory = parseProgram(dialect, bytes, count);
    // The DOS form: a length n, then the n bytes; whatever follows is padding.
    const int32_t dosLength = count >= 2 ? wordAt(bytes, 0) : 0;
    const bool dosFits = count >= 2 && dosLength <= count - 2;
    const ProgramParse dos = dosFits ? parseProgram(dialect, bytes + 2, dosLength) : ProgramParse{};

    if (memory.parsed && dos.parsed) {
        return refusedBlocks(
            std::string(" reads as ") + dialectName(dialect) + " both as it stands (" +
            countOf(memory.lineCount, "line", "lines") + ", " + countOf(count, "byte", "bytes") +
            ") and as a DOS 3.3 file after its 2-byte length (" +
            countOf(dos.lineCount, "line", "lines") + ", " + countOf(dosLength, "byte", "bytes") +
            "): tapecast can't tell which is meant!");
    }
    if (!memory.parsed && !dos.parsed) {
        if (dialect == BasicDialect::Applesoft) {
            const auto* firstZero =
                static_cast<const uint8_t*>(std::memchr(bytes, 0, static_cast<size_t>(count)));
            return refusedBlocks(notAProgram(
                dialect, memory.reason,
                "a tokenized program is expected, or a text listing, which holds no 00 byte "
                "(this file has one at offset " +
                    std::to_string(firstZero - bytes) + ")"));
        }
        if (isListing) {
            return refusedBlocks(
                " holds no 00 byte, so it reads as a text listing, and Integer BASIC listings are "
                "not read (Applesoft ones are, with -t applesoft); nor is it a tokenized Integer "
                "BASIC program: " +
                memory.reason + "!");
        }
        return refusedBlocks(notAProgram(dialect, memory.reason));
    }
    const uint8_t* program = memory.parsed ? bytes : bytes + 2;
    const int32_t length = memory.parsed ? count : dosLength;
    return dialect == BasicDialect::Applesoft ? makeApplesoftBlocks(program, length, runOnLoad)
                                              : makeIntegerBlocks(program, length);
}
