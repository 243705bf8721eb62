#include "basic/basic_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<uint8_t> exampleProgram() {
    std::ifstream file(TAPE_EXAMPLES_DIR "/hello-applesoft.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A refusal holds what its words need: the fault that was found.
bool saysWhy(const BasicBlocks& blocks) {
    switch (blocks.refusal) {
        case BasicRefusal::NotAProgram:
        case BasicRefusal::NeitherProgramNorListing:
            return !blocks.parse.parsed();
        case BasicRefusal::BothForms:
            return blocks.parse.parsed() && blocks.dosParse.parsed();
        case BasicRefusal::TooLarge:
            return blocks.length > (blocks.dialect == BasicDialect::Applesoft
                                        ? kApplesoftTopAddress - kApplesoftProgramStart
                                        : kIntegerLargestLength);
        case BasicRefusal::ListingRefused:
            return !blocks.listingErrors.empty() &&
                   blocks.faultyListingLines >= blocks.listingErrors.size();
        case BasicRefusal::None:
            break;
    }
    return false;
}

}  // namespace

// Every cut and every one-byte change of real programs, in both dialects and
// both forms, is refused with a reason or made into blocks whose program
// block LOAD can use: Applesoft links for $801 and the one 00 after, and the
// same blocks again when made from what was loaded.
TEST(BasicProgram, DamagedProgramsAreRefusedOrLoadable) {
    const std::vector<uint8_t> applesoft = exampleProgram();
    ASSERT_EQ(applesoft.size(), 36u);
    const std::vector<uint8_t> integer = {0x07, 0x0A, 0x00, 0x55, 0x01, 0x66,
                                          0x01, 0x04, 0x14, 0x00, 0x01};
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto* program : {&applesoft, &integer}) {
        std::vector<uint8_t> dos = {static_cast<uint8_t>(program->size()), 0};
        dos.insert(dos.end(), program->begin(), program->end());
        dos.insert(dos.end(), {0xAA, 0x00});
        for (const std::vector<uint8_t>* whole : {program, &std::as_const(dos)}) {
            for (size_t cut = 1; cut <= whole->size(); ++cut) {
                inputs.emplace_back(whole->begin(), whole->begin() + static_cast<long>(cut));
            }
            for (size_t at = 0; at < whole->size(); ++at) {
                for (const uint8_t value : {0x00, 0x01, 0x04, 0x08, 0xFF}) {
                    inputs.push_back(*whole);
                    inputs.back()[at] = value;
                }
            }
        }
    }
    int made = 0;
    for (const std::vector<uint8_t>& input : inputs) {
        const auto count = static_cast<int32_t>(input.size());
        for (const BasicDialect dialect : {BasicDialect::Applesoft, BasicDialect::Integer}) {
            const BasicBlocks blocks = makeBasicBlocks(dialect, input.data(), count, false);
            if (!blocks.made()) {
                EXPECT_TRUE(saysWhy(blocks)) << static_cast<int>(blocks.refusal);
                continue;
            }
            ++made;
            const std::vector<uint8_t>& program = blocks.program;
            ASSERT_GT(blocks.lineCount, 0);
            if (dialect == BasicDialect::Integer) {
                EXPECT_EQ(blocks.header[0] | blocks.header[1] << 8, program.size());
                continue;
            }
            const auto length = static_cast<int32_t>(program.size()) - 1;
            EXPECT_EQ(blocks.header[0] | blocks.header[1] << 8, length);
            EXPECT_EQ(program.back(), 0);
            const BasicBlocks again = makeApplesoftBlocks(program.data(), length, false);
            ASSERT_TRUE(again.made());
            EXPECT_EQ(again.program, program);
            int32_t firstLineEnd = 4;
            while (program[static_cast<size_t>(firstLineEnd)] != 0) {
                ++firstLineEnd;
            }
            EXPECT_EQ(program[0] | program[1] << 8, kApplesoftProgramStart + firstLineEnd + 1);
        }
    }
    // Changes that keep a program (a token, a line number) are made.
    EXPECT_GT(made, 100);
}

// What a plain binary run notes as a BASIC program: a listing, or a program
// chained from $801 to a link whose high byte is 0; at most 64 KiB.
TEST(BasicProgram, TellsAnApplesoftLookalike) {
    using enum ApplesoftLookalike;
    const auto lookalike = [](const std::vector<uint8_t>& bytes) {
        return applesoftLookalike(bytes.data(), static_cast<int32_t>(bytes.size()));
    };
    const auto text = [](const std::string& listing) {
        return std::vector<uint8_t>(listing.begin(), listing.end());
    };
    const std::vector<uint8_t> program = exampleProgram();
    EXPECT_EQ(lookalike(program), TokenizedProgram);
    // The last link needs only its high byte 0; bytes may follow it.
    std::vector<uint8_t> lastLinkHighByteOnly = program;
    lastLinkHighByteOnly.at(lastLinkHighByteOnly.size() - 2) = 0x55;
    lastLinkHighByteOnly.push_back(0x60);
    EXPECT_EQ(lookalike(lastLinkHighByteOnly), TokenizedProgram);
    // Links chained for another address, a line past the end, a link that
    // does not close the line before, a file that ends before the last link.
    std::vector<uint8_t> elsewhere = program;
    elsewhere[1] = 0x09;
    EXPECT_EQ(lookalike(elsewhere), None);
    const std::vector<uint8_t> pastEnd = {0x20, 0x08, 0x0A, 0x00, 0x80, 0x00};
    EXPECT_EQ(lookalike(pastEnd), None);
    const std::vector<uint8_t> notClosed = {0x07, 0x08, 0x0A, 0x00, 0x80, 0x01, 0x00, 0x00};
    EXPECT_EQ(lookalike(notClosed), None);
    const std::vector<uint8_t> cut(program.begin(), program.end() - 2);
    EXPECT_EQ(lookalike(cut), None);
    EXPECT_EQ(lookalike({0x00, 0x00}), None);

    EXPECT_EQ(lookalike(text("10 PRINT \"HI\"\r\n20 END\r\n")), Listing);
    EXPECT_EQ(lookalike(text("10 PRINT \xE2\x80\x9CHI\xE2\x80\x9D\n")), Listing);
    EXPECT_EQ(lookalike(text("PRINT 10\n")), None);
    EXPECT_EQ(lookalike(text(std::string("10 END\n") + '\0')), None);
    // Binary data that starts with a digit and holds no 00 byte is no
    // listing: a control byte gives it away.
    EXPECT_EQ(lookalike(text("10 END\t\x1A")), Listing);
    EXPECT_EQ(lookalike({0x38, 0xDE, 0x81, 0x76, 0x88, 0x42, 0xF8, 0x60, 0x17, 0xD9}), None);
    EXPECT_EQ(lookalike(text("10 END\x7F\n")), None);
    std::string longest(64 * 1024, 'X');
    longest.replace(0, 7, "10 REM ");
    EXPECT_EQ(lookalike(text(longest)), Listing);
    EXPECT_EQ(lookalike(text(longest + "X")), None);
}
