/*
 * Checks that bytes form a BASIC program in one of two dialects and builds from them the header
 * and program blocks that the machine's LOAD takes. A file of unknown form enters through
 * makeBasicBlocks, which tries it as a memory image, as an image behind a length word and as a
 * text listing, then hands the form that fits to the dialect's block builder. The parsers report a
 * fault with its offset instead of throwing, and a refusal travels in the same BasicBlocks that a
 * success would. Input is only read, and the blocks hold their own copy.
 */
#include "basic_program.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "applesoft_listing.h"
#include "integer_listing.h"

namespace {

// Low byte first, giving 0 to 65535. The caller must have checked that offset + 1 is inside the
// data.
int32_t wordAt(const uint8_t* bytes, int32_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8;
}

// Where the Applesoft line at `offset` ends, after its link, its line number
// and its tokens up to the 00 that closes it: the offset of the next line, or
// -1 when no 00 comes before the end.
int32_t nextLineOffset(const uint8_t* bytes, int32_t offset, int32_t count) {
    // The four bytes of link and number may be 00 themselves, so the search starts after them, and
    // at least one more byte is needed to close the line.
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

}  // namespace

// Accepts a program saved from any address, as long as its links agree with each other. If the
// first line takes 6 bytes and its link is 2055, the base is 2055 - 6 = 2049; a second line that
// ends at offset 16 must then have the link 2065.
ProgramParse parseApplesoft(const uint8_t* bytes, int32_t count) {
    // The base address that the first link sets; the others must agree.
    int32_t base = 0;
    int32_t lineCount = 0;
    int32_t offset = 0;
    for (;;) {
        if (count - offset < 2) {
            return {.fault = ProgramFault::NoClosingLink,
                    .count = count,
                    .lineCount = lineCount,
                    .offset = offset};
        }
        const int32_t link = wordAt(bytes, offset);
        // Only a link of 0 in both bytes closes the program here. A first link of 5 on a 6-byte
        // line is a fault instead, as it would put the base at -1.
        if (link == 0) {
            if (lineCount == 0) {
                return {
                    .fault = ProgramFault::ClosedBeforeFirstLine, .count = count, .offset = offset};
            }
            // The length takes in the closing link, and may be less than count: bytes after the
            // link are no fault, and the caller works out how many there are.
            return {.count = count, .lineCount = lineCount, .programLength = offset + 2};
        }
        const int32_t next = nextLineOffset(bytes, offset, count);
        if (next < 0) {
            return {.fault = ProgramFault::NoLineEnd,
                    .count = count,
                    .lineCount = lineCount,
                    .offset = offset};
        }
        if (lineCount == 0) {
            base = link - next;
            if (base < 0) {
                return {.fault = ProgramFault::NoBaseForFirstLink,
                        .count = count,
                        .offset = offset,
                        .link = link,
                        .nextLine = next};
            }
        } else if (link - next != base) {
            return {.fault = ProgramFault::LinkOffChain,
                    .count = count,
                    .lineCount = lineCount,
                    .offset = offset,
                    .link = link,
                    .nextLine = next,
                    .base = base};
        }
        ++lineCount;
        offset = next;
    }
}

// Each line starts with a length byte that counts itself and ends with the byte 0x01. There is no
// closing mark, so the lines must fill count exactly: a line of length 5 at offset 0 has its 0x01
// at offset 4, and the next line starts at 5.
ProgramParse parseInteger(const uint8_t* bytes, int32_t count) {
    if (count <= 0) {
        return {.fault = ProgramFault::NoLine, .count = count};
    }
    int32_t lineCount = 0;
    for (int32_t offset = 0; offset < count;) {
        const int32_t length = bytes[offset];
        // Filled in before the checks, so that each of them only has to name its fault.
        ProgramParse fault{
            .count = count, .lineCount = lineCount, .offset = offset, .lineLength = length};
        // This also catches a length of 0, with which the loop would never move on.
        if (length < 4) {
            fault.fault = ProgramFault::LineTooShort;
            return fault;
        }
        if (length > count - offset) {
            fault.fault = ProgramFault::LinePastEnd;
            return fault;
        }
        const int32_t last = offset + length - 1;
        if (bytes[last] != 0x01) {
            fault.fault = ProgramFault::NoEndToken;
            fault.lastByte = bytes[last];
            return fault;
        }
        ++lineCount;
        offset += length;
    }
    return {.count = count, .lineCount = lineCount, .programLength = count};
}

namespace {

// Unlike parseApplesoft, this fixes the base at the usual program start and follows the links
// rather than searching for each 00. It also takes any link with a high byte of 0 as the end,
// provided at least one line came before it.
bool chainsFromProgramStart(const uint8_t* bytes, int32_t count) {
    int32_t offset = 0;
    for (int32_t lines = 0;; ++lines) {
        if (count - offset < 2) {
            return false;
        }
        const int32_t link = wordAt(bytes, offset);
        if (link >> 8 == 0) {
            return lines > 0;
        }
        // The next line starts right after this one's closing 00.
        const int32_t next = link - kApplesoftProgramStart;
        // Each link must lead forward past the line's four head bytes, which guarantees that the
        // loop ends and that next - 1 is a valid index. With the link $0807 in the first line,
        // next is 6 and byte 5 must be 00.
        if (next <= offset + 4 || next > count || bytes[next - 1] != 0) {
            return false;
        }
        offset = next;
    }
}

// Text as a listing saved on a computer is: no control character but tab,
// the line ends and the 0x1A end mark. Bytes from 0x80 on may be UTF-8.
// Binary data nearly always holds another one within its first bytes.
bool readsAsText(const uint8_t* bytes, size_t length) {
    return std::all_of(bytes, bytes + length, [](uint8_t c) {
        return c >= 0x20 ? c != 0x7F : c == '\t' || c == '\n' || c == '\r' || c == 0x1A;
    });
}

}  // namespace

ApplesoftLookalike applesoftLookalike(const uint8_t* bytes, int32_t count) {
    constexpr int32_t kLargestLookalike = 64 * 1024;
    const auto length = static_cast<size_t>(count);
    if (count > kLargestLookalike) {
        return ApplesoftLookalike::None;
    }
    // The two kinds exclude each other: text may hold no 00, while a chain needs one at the end of
    // its first line. The order of the tests therefore does not affect the answer.
    if (readsAsText(bytes, length) && readsAsNumberedLines(bytes, length)) {
        return ApplesoftLookalike::Listing;
    }
    return chainsFromProgramStart(bytes, count) ? ApplesoftLookalike::TokenizedProgram
                                                : ApplesoftLookalike::None;
}

ProgramParse parseProgram(BasicDialect dialect, const uint8_t* bytes, int32_t count) {
    return dialect == BasicDialect::Applesoft ? parseApplesoft(bytes, count)
                                              : parseInteger(bytes, count);
}

namespace {

BasicBlocks refusedBlocks(BasicDialect dialect, BasicSource source, BasicRefusal refusal) {
    BasicBlocks blocks;
    blocks.dialect = dialect;
    blocks.source = source;
    blocks.refusal = refusal;
    return blocks;
}

// Keeps the parse with the refusal, so that the caller can tell which fault was found and at what
// offset.
BasicBlocks notAProgram(BasicDialect dialect, BasicSource source, const ProgramParse& parse) {
    BasicBlocks blocks = refusedBlocks(dialect, source, BasicRefusal::NotAProgram);
    blocks.parse = parse;
    return blocks;
}

// Shared by tokenized files and listings. The program block is one byte longer than the length in
// the header, because of the 00 added at its end, and its links are rewritten for the address
// where LOAD puts the program, whatever base they had.
BasicBlocks applesoftBlocks(const uint8_t* image, int32_t length, bool runOnLoad,
                            BasicSource source) {
    // LOAD fills $801 through $801 + L: the L bytes and one 00 after them.
    // Checked first, as a listing's image past 64 KiB has wrapped links.
    if (length > kApplesoftTopAddress - kApplesoftProgramStart) {
        BasicBlocks blocks = refusedBlocks(BasicDialect::Applesoft, source, BasicRefusal::TooLarge);
        blocks.length = length;
        return blocks;
    }
    const ProgramParse parse = parseApplesoft(image, length);
    if (!parse.parsed()) {
        return notAProgram(BasicDialect::Applesoft, source, parse);
    }

    BasicBlocks blocks;
    blocks.dialect = BasicDialect::Applesoft;
    blocks.source = source;
    // The length goes low byte first, so 300 is stored as $2C $01; the third byte tells whether
    // the program runs once loaded.
    blocks.header = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                     runOnLoad ? kApplesoftLockToRun : kApplesoftLock};
    blocks.program.assign(image, image + length);
    blocks.program.push_back(0);
    // A program that runs at once keeps its links as loaded: each must point
    // to the next line where LOAD puts it.
    for (int32_t offset = 0; offset < parse.programLength - 2;) {
        // The parse has already found a 00 for each of these lines, so next is never -1. The loop
        // stops at programLength - 2, where the closing link stands, and leaves that link as 0. A
        // 6-byte first line saved with the link $0C07 gets $0807.
        const int32_t next = nextLineOffset(image, offset, length);
        const int32_t link = kApplesoftProgramStart + next;
        blocks.program[static_cast<size_t>(offset)] = static_cast<uint8_t>(link & 0xFF);
        blocks.program[static_cast<size_t>(offset) + 1] = static_cast<uint8_t>(link >> 8);
        offset = next;
    }
    blocks.lineCount = parse.lineCount;
    blocks.length = length;
    // Bytes after the closing link are kept in the block and counted in the header's length; this
    // only tells the caller how many there are.
    blocks.trailingBytes = length - parse.programLength;
    blocks.runsOnLoad = runOnLoad;
    // Only a flag: the blocks are still made, and the caller decides what to do about it.
    blocks.tooLargeWithDos = applesoftLastAddress(length) > kApplesoftTopAddressWithDos;
    return blocks;
}

// A text listing, tokenized, as the blocks of Applesoft's LOAD.
BasicBlocks listingBlocks(const uint8_t* bytes, int32_t count, bool runOnLoad) {
    ApplesoftListing listing = tokenizeApplesoftListing(bytes, static_cast<size_t>(count));
    if (!listing.tokenized()) {
        BasicBlocks blocks = refusedBlocks(BasicDialect::Applesoft, BasicSource::Listing,
                                           BasicRefusal::ListingRefused);
        blocks.listingErrors = std::move(listing.errors);
        blocks.faultyListingLines = listing.faultyLineCount;
        return blocks;
    }
    // Some 240 bytes a line at most, for at most 64000 line numbers: the
    // image's length fits.
    BasicBlocks blocks =
        applesoftBlocks(listing.image.data(), static_cast<int32_t>(listing.image.size()), runOnLoad,
                        BasicSource::Listing);
    // A tokenized listing can still be refused for its size, and then its notes are left out.
    if (blocks.made()) {
        blocks.listingNotes = std::move(listing.notes);
        blocks.moreListingNotes = listing.moreNotes;
    }
    return blocks;
}

// Parses before it checks the size, the reverse of the Applesoft order: these lines hold lengths
// rather than addresses, so nothing in them wraps in a long program. An oversized file that is
// also malformed is thus reported as not a program.
BasicBlocks integerBlocks(const uint8_t* program, int32_t length, BasicSource source) {
    const ProgramParse parse = parseInteger(program, length);
    if (!parse.parsed()) {
        return notAProgram(BasicDialect::Integer, source, parse);
    }
    if (length > kIntegerLargestLength) {
        BasicBlocks blocks = refusedBlocks(BasicDialect::Integer, source, BasicRefusal::TooLarge);
        blocks.length = length;
        return blocks;
    }

    BasicBlocks blocks;
    blocks.dialect = BasicDialect::Integer;
    blocks.source = source;
    // Two bytes only, with no run flag, and the program block is exactly length bytes with no 00
    // added.
    blocks.header = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    blocks.program.assign(program, program + length);
    blocks.lineCount = parse.lineCount;
    blocks.length = length;
    blocks.tooLargeWithDos = length > kIntegerLargestLengthWithDos;
    return blocks;
}

// A text listing, tokenized, as the blocks of Integer BASIC's LOAD.
BasicBlocks integerListingBlocks(const uint8_t* bytes, int32_t count) {
    IntegerListing listing = tokenizeIntegerListing(bytes, static_cast<size_t>(count));
    if (!listing.tokenized()) {
        BasicBlocks blocks = refusedBlocks(BasicDialect::Integer, BasicSource::Listing,
                                           BasicRefusal::ListingRefused);
        blocks.listingErrors = std::move(listing.errors);
        blocks.faultyListingLines = listing.faultyLineCount;
        return blocks;
    }
    // At most 32768 lines of 255 bytes: the length fits.
    BasicBlocks blocks = integerBlocks(
        listing.program.data(), static_cast<int32_t>(listing.program.size()), BasicSource::Listing);
    if (blocks.made()) {
        // Set only for programs that come from a listing; integerBlocks does not set it for a
        // tokenized file.
        blocks.tooLargeFor16K = blocks.length > kIntegerLargestLengthOn16K;
        blocks.listingNotes = std::move(listing.notes);
        blocks.moreListingNotes = listing.moreNotes;
    }
    return blocks;
}

}  // namespace

// For a caller that knows it has a bare memory image: no other form is tried, so a length word in
// front must already be removed.
BasicBlocks makeApplesoftBlocks(const uint8_t* image, int32_t length, bool runOnLoad) {
    return applesoftBlocks(image, length, runOnLoad, BasicSource::TokenizedProgram);
}

BasicBlocks makeIntegerBlocks(const uint8_t* program, int32_t length) {
    return integerBlocks(program, length, BasicSource::TokenizedProgram);
}

// Finds out which form the file has. For Applesoft, text is settled first and goes straight to the
// tokenizer. For Integer BASIC, a file that looks like text is still tried as a tokenized program,
// and is read as a listing only when both tokenized forms fail.
BasicBlocks makeBasicBlocks(BasicDialect dialect, const uint8_t* bytes, int32_t count,
                            bool runOnLoad) {
    const bool isListing = isTextListing(bytes, static_cast<size_t>(count));
    if (dialect == BasicDialect::Applesoft && isListing) {
        return listingBlocks(bytes, count, runOnLoad);
    }
    const ProgramParse memory = parseProgram(dialect, bytes, count);
    // The DOS form: a length n, then the n bytes; whatever follows is padding.
    const int32_t dosLength = count >= 2 ? wordAt(bytes, 0) : 0;
    // A file of 256 bytes that starts 08 00 gives a length of 8: those 8 bytes are parsed from
    // byte 2 on, and the 246 after them are ignored. A length larger than what follows it rules
    // this form out.
    const bool dosFits = count >= 2 && dosLength <= count - 2;
    const ProgramParse dos = dosFits ? parseProgram(dialect, bytes + 2, dosLength) : ProgramParse{};
    // dosFits is asked again because a default ProgramParse carries the same fault value as a
    // successful parse.
    const bool dosParsed = dosFits && dos.parsed();

    // When both readings hold, neither is preferred: the file is refused, with both parses kept
    // for the caller to report.
    if (memory.parsed() && dosParsed) {
        BasicBlocks blocks =
            refusedBlocks(dialect, BasicSource::TokenizedProgram, BasicRefusal::BothForms);
        blocks.parse = memory;
        blocks.dosParse = dos;
        return blocks;
    }
    if (!memory.parsed() && !dosParsed) {
        if (dialect == BasicDialect::Integer && isListing) {
            return integerListingBlocks(bytes, count);
        }
        // Only the fault of the memory form is passed on; the one found behind the length word is
        // dropped.
        BasicBlocks blocks = notAProgram(dialect, BasicSource::TokenizedProgram, memory);
        if (dialect == BasicDialect::Applesoft) {
            const auto* firstZero =
                static_cast<const uint8_t*>(std::memchr(bytes, 0, static_cast<size_t>(count)));
            blocks.refusal = BasicRefusal::NeitherProgramNorListing;
            blocks.firstZeroOffset = static_cast<int32_t>(firstZero - bytes);
        }
        return blocks;
    }
    // Exactly one form has parsed by now. The memory form passes on the whole file, including
    // whatever follows the closing link, while the other passes on just the bytes its length word
    // covers.
    const uint8_t* program = memory.parsed() ? bytes : bytes + 2;
    const int32_t length = memory.parsed() ? count : dosLength;
    return dialect == BasicDialect::Applesoft ? makeApplesoftBlocks(program, length, runOnLoad)
                                              : makeIntegerBlocks(program, length);
}
