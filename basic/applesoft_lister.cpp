/*
 * Walks an Applesoft program image from its first byte, turning each stored line into one line of
 * text and recording as notes whatever would not survive a plain listing. The stored links serve
 * only to find the end of the program; where a line ends is found by searching for its 00. Damage
 * stops the walk, but the lines and notes gathered up to there are still returned.
 */
#include "applesoft_lister.h"

#include <string>
#include <utility>

#include "applesoft_keywords.h"
#include "basic_program.h"

namespace {

// LIST prints a line's body through an 8-bit index: a longer one wraps.
constexpr size_t kLongestBody = 256;
// Link lo, link hi, number lo, number hi.
constexpr size_t kLineHead = 4;

bool isControl(uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

ApplesoftProgramListing listApplesoftProgram(std::span<const uint8_t> program) {
    ApplesoftProgramListing result;
    std::vector<std::string>& lines = result.listing.lines;
    size_t offset = 0;
    for (;;) {
        // The subtraction is unsigned and cannot wrap, as offset moves on only past a 00 that was
        // found inside the program, so it is at most program.size().
        if (program.size() - offset < 2) {
            result.listing.damage = ListingDamage{offset, false};
            return result;
        }
        const auto storedLink = static_cast<uint16_t>(program[offset] | program[offset + 1] << 8);
        if (storedLink >> 8 == 0) {
            const size_t after = offset + 2;
            if (after < program.size()) {
                ApplesoftListingNote note;
                note.kind = ApplesoftNoteKind::BytesAfterEnd;
                note.offset = after;
                note.count = program.size() - after;
                result.notes.push_back(note);
            }
            return result;
        }
        if (program.size() - offset < kLineHead) {
            result.listing.damage = ListingDamage{offset, false};
            return result;
        }
        const auto number = static_cast<uint16_t>(program[offset + 2] | program[offset + 3] << 8);
        const size_t bodyStart = offset + kLineHead;
        size_t bodyEnd = bodyStart;
        while (bodyEnd < program.size() && program[bodyEnd] != 0) {
            ++bodyEnd;
        }
        const bool cut = bodyEnd == program.size();
        const size_t next = bodyEnd + 1;
        // Addresses are 16 bits: in a program past 64 KiB they wrap.
        const auto rebuiltLink = static_cast<uint16_t>(kApplesoftProgramStart + next);
        if (!cut && storedLink != rebuiltLink) {
            ApplesoftListingNote note;
            note.kind = ApplesoftNoteKind::LinkDiffers;
            note.offset = offset;
            note.lineNumber = number;
            note.storedLink = storedLink;
            note.rebuiltLink = rebuiltLink;
            result.notes.push_back(note);
        }

        std::string text = std::to_string(number) + " ";
        // A body of 255 bytes is still listed; from 256 on, a placeholder stands for it and its
        // bytes get no token notes.
        if (bodyEnd - bodyStart >= kLongestBody) {
            text += "{line too long}";
            ApplesoftListingNote note;
            note.kind = ApplesoftNoteKind::LineTooLong;
            note.offset = offset;
            note.lineNumber = number;
            result.notes.push_back(note);
        } else {
            for (size_t at = bodyStart; at < bodyEnd; ++at) {
                const uint8_t byte = program[at];
                // This test must come before the next one: a token past the last would index
                // beyond the keyword table. For one inside it, $BA - $80 = 58 gives PRINT.
                if (byte > kApplesoftLastToken) {
                    appendByteEscape(text, byte);
                    ApplesoftListingNote note;
                    note.kind = ApplesoftNoteKind::TokenPastTable;
                    note.offset = at;
                    note.lineNumber = number;
                    note.token = byte;
                    result.notes.push_back(note);
                } else if (byte >= kApplesoftFirstToken) {
                    text += ' ';
                    text += kApplesoftKeywords[byte - kApplesoftFirstToken];
                    text += ' ';
                } else if (isControl(byte) || byte == '{') {
                    appendByteEscape(text, byte);
                } else {
                    text += static_cast<char>(byte);
                }
            }
        }
        lines.push_back(std::move(text));
        // A line that runs into the end is listed as far as it goes, then reported. Going on would
        // set offset one past the end and make the size checks above wrap.
        if (cut) {
            result.listing.damage = ListingDamage{program.size(), true};
            return result;
        }
        offset = next;
    }
}
