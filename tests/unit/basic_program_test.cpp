#include "basic/basic_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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
        case BasicRefusal::IntegerListing:
            return !blocks.parse.parsed();
        case BasicRefusal::BothForms:
            return blocks.parse.parsed() && blocks.dosParse.parsed();
        case BasicRefusal::TooLarge:
            return blocks.length > (blocks.dialect == BasicDialect::Applesoft
                                        ? kApplesoftTopAddress - kApplesoftProgramStart
                                        : kIntegerLargestLength);
        case BasicRefusal::ListingRefused:
            return blocks.listingError.fault != ListingFault::None;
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
