// Listings read back as the programs they list: random lines are entered,
// listed, and entered again from the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "basic/applesoft_lister.h"
#include "basic/applesoft_listing.h"
#include "basic/integer_entry.h"
#include "basic/integer_grammar.h"
#include "basic/integer_lister.h"
#include "basic/integer_listing.h"

namespace {

constexpr uint8_t kRemToken = 0x5D;

// Lines of text made by walking the syntax table: each rule picks one of its
// alternatives, each ! element may end its rule, each loop goes round again.
// Past a depth or a length, the shortest way out is taken.
class IntegerLineGenerator {
  public:
    explicit IntegerLineGenerator(uint32_t seed) : random_(seed) { measureRules(); }

    std::string line() {
        text_.clear();
        expandRule(kLineRule, 1);
        return text_;
    }

  private:
    static constexpr int kUnreachable = 1 << 20;
    static constexpr int kDeepest = 9;
    static constexpr size_t kLongest = 48;

    // REM is left out: LIST adds a blank to its text (see below). The
    // alternatives of R29 that match a name's end are tests, not text. Nor
    // are those that an earlier alternative always takes first: ")"73 after
    // ")"72, "+"21 after "+"12, "RNDX"33 after "RND"2F, and "$"41 after R25
    // "$"40.
    static bool isGenerated(GrammarAlternative alternative) {
        for (const GrammarElement& element : alternative) {
            if (element.kind == GrammarElementKind::Keyword &&
                (element.value == kRemToken || element.value >= 0x85 || element.value == 0x73 ||
                 element.value == 0x21 || element.value == 0x33 || element.value == 0x41)) {
                return false;
            }
        }
        return true;
    }

    // The fewest characters an alternative can be written in: up to its
    // first ! element, where it may end.
    int shortest(GrammarAlternative alternative) const {
        int length = 0;
        for (const GrammarElement& element : alternative) {
            if (element.optional || element.kind == GrammarElementKind::Loop) {
                break;
            }
            switch (element.kind) {
                case GrammarElementKind::Keyword:
                    length += static_cast<int>(element.text.size());
                    break;
                case GrammarElementKind::Call:
                    length += shortest_[element.value];
                    break;
                case GrammarElementKind::String:
                case GrammarElementKind::RemText:
                    return length;
                default:
                    length += 1;
                    break;
            }
        }
        return std::min(length, kUnreachable);
    }

    void measureRules() {
        shortest_.fill(kUnreachable);
        for (int round = 0; round < kGrammarRuleCount; ++round) {
            for (int rule = 0; rule < kGrammarRuleCount; ++rule) {
                for (const GrammarAlternative alternative : integerGrammarRule(rule)) {
                    if (isGenerated(alternative)) {
                        shortest_[static_cast<size_t>(rule)] =
                            std::min(shortest_[static_cast<size_t>(rule)], shortest(alternative));
                    }
                }
            }
        }
    }

    bool chance(int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random_) < percent;
    }
    size_t pick(size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random_);
    }

    bool winding(int depth) const { return depth > kDeepest || text_.size() > kLongest; }

    // Blanks anywhere but inside a string: spaces and control characters.
    void maybeBlank() {
        if (chance(12)) {
            text_ += ' ';
        } else if (chance(2)) {
            text_ += "{$87}";
        }
    }

    void letter() {
        const char c = static_cast<char>('A' + pick(26));
        text_ += chance(15) ? static_cast<char>(std::tolower(c)) : c;
    }

    // No leading zeros: LIST prints a number's value (see below).
    void number() {
        const int digits = 1 + static_cast<int>(pick(5));
        uint32_t value = static_cast<uint32_t>(pick(10));
        for (int i = 1; i < digits; ++i) {
            value = value * 10 + static_cast<uint32_t>(pick(10));
        }
        text_ += std::to_string(value % 32768);
    }

    // A string's text, any character but the quote, the end mark's `_` and
    // DEL; control characters as {$XX}, edit keys too.
    void stringText() {
        static constexpr std::string_view kCharacters =
            " !#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^abcxyz`{|}~";
        const size_t length = pick(6);
        for (size_t i = 0; i < length; ++i) {
            if (chance(10)) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "{$%02X}", 0x80 + static_cast<int>(pick(32)));
                text_ += escape;
            } else {
                text_ += kCharacters[pick(kCharacters.size())];
            }
        }
    }

    void expandRule(int rule, int depth) {
        std::vector<GrammarAlternative> choices;
        for (const GrammarAlternative alternative : integerGrammarRule(rule)) {
            if (isGenerated(alternative)) {
                choices.push_back(alternative);
            }
        }
        GrammarAlternative chosen = choices[pick(choices.size())];
        if (winding(depth)) {
            for (const GrammarAlternative alternative : choices) {
                if (shortest(alternative) < shortest(chosen)) {
                    chosen = alternative;
                }
            }
        }
        expandAlternative(chosen, depth);
    }

    void expandAlternative(GrammarAlternative alternative, int depth) {
        for (size_t at = 0; at < alternative.size();) {
            const GrammarElement& element = alternative[at];
            if (element.kind == GrammarElementKind::Loop) {
                at = element.value - 1u;
                continue;
            }
            if (element.optional && (winding(depth) || chance(40))) {
                return;
            }
            maybeBlank();
            switch (element.kind) {
                case GrammarElementKind::Keyword:
                    for (const char c : element.text) {
                        text_ += chance(10) ? static_cast<char>(std::tolower(c)) : c;
                    }
                    break;
                case GrammarElementKind::Letter:
                    letter();
                    break;
                case GrammarElementKind::Digit:
                    text_ += static_cast<char>('1' + pick(9));
                    break;
                case GrammarElementKind::Call:
                    expandRule(element.value, depth + 1);
                    break;
                case GrammarElementKind::Number:
                    number();
                    break;
                case GrammarElementKind::String:
                case GrammarElementKind::RemText:
                    stringText();
                    return;
                case GrammarElementKind::Loop:
                    break;
            }
            ++at;
        }
    }

    std::mt19937 random_;
    std::string text_;
    std::array<int, kGrammarRuleCount> shortest_{};
};

// The text without blanks (spaces and {$XX}), in capitals: a line entered
// holds REM only where this spells it.
bool mentionsRem(const std::string& text) {
    std::string letters;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "{$") == 0 && at + 4 < text.size() && text[at + 4] == '}') {
            at += 4;
        } else if (text[at] != ' ') {
            letters += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
        }
    }
    return letters.find("REM") != std::string::npos;
}

// The tokens of a stored line: items after the number are tokens, numbers
// ($80-$BF and two bytes), and characters ($80 and up) after a string's
// opening quote or starting a name.
void markTokens(const std::vector<uint8_t>& line, std::array<bool, 0x80>& seen) {
    for (size_t at = 3; at < line.size();) {
        const uint8_t item = line[at];
        if (item >= 0x80 && item < 0xC0) {
            at += 3;
            continue;
        }
        if (item < 0x80) {
            seen[item] = true;
            ++at;
            if (item != 0x28) {
                continue;
            }
        }
        while (at < line.size() && line[at] >= 0x80) {
            ++at;
        }
    }
}

}  // namespace

// The listing of every line reads back as the same bytes, with the three
// exceptions that LIST's form brings, each kept out of the comparison:
//   1. REM text: LIST prints a blank after REM, which is then stored. No
//      line holds REM (the generator leaves it out, and lines that spell it
//      by chance are skipped).
//   2. Leading zeros: X=007 stores $B0 as its first digit and lists as X=7.
//      The generator writes numbers without them.
//   3. A line whose listed form, with its blanks, no longer fits the token
//      buffer: the generator stops growing a line past 48 characters, so
//      that its listing always leaves room.
TEST(BasicRoundTrip, IntegerListingsOfRandomLinesReadBackAsTheSameBytes) {
    IntegerLineGenerator generator(20240526);
    size_t compared = 0;
    size_t refused = 0;
    size_t remSkipped = 0;
    size_t longest = 0;
    // Every token that a typed line can hold, but REM; not those of
    // commands, of ! and of the alternatives never reached.
    std::array<bool, 0x80> reachable{};
    for (size_t token = 0; token < reachable.size(); ++token) {
        reachable[token] = !(token == 0x00 || token == 0x02 || (token >= 0x04 && token <= 0x11) ||
                             token == 0x21 || token == 0x2B || token == 0x2C || token == 0x33 ||
                             token == 0x41 || token == kRemToken || token == 0x73);
    }
    std::array<bool, 0x80> tokensSeen{};
    // 1,500 lines at least, and on until every reachable token has turned up.
    for (int attempt = 0; attempt < 30000 && (compared < 1500 || tokensSeen != reachable);
         ++attempt) {
        const std::string typed = generator.line();
        if (mentionsRem(typed)) {
            ++remSkipped;
            continue;
        }
        const IntegerLine entered = tokenizeIntegerLine(typed);
        if (entered.status != IntegerLineStatus::Tokenized) {
            ++refused;
            continue;
        }
        const ProgramListing listing = listIntegerProgram(entered.bytes);
        ASSERT_FALSE(listing.damage.has_value()) << typed;
        ASSERT_EQ(listing.lines.size(), 1u) << typed;
        const std::string& listed = listing.lines[0];
        const IntegerLine reentered = tokenizeIntegerLine(listed);
        ASSERT_EQ(reentered.status, IntegerLineStatus::Tokenized)
            << typed << "\nlisted " << listed << "\nat column " << reentered.column;
        ASSERT_EQ(reentered.bytes, entered.bytes) << typed << "\nlisted " << listed;
        ++compared;
        longest = std::max(longest, entered.bytes.size());
        markTokens(entered.bytes, tokensSeen);
    }
    EXPECT_GE(compared, 1000u) << refused << " refused";
    EXPECT_LT(refused, compared) << "the generator should mostly write lines that enter";
    EXPECT_LT(remSkipped, compared / 10);
    EXPECT_GE(longest, 40u);
    for (size_t token = 0; token < reachable.size(); ++token) {
        EXPECT_EQ(tokensSeen[token], reachable[token]) << token;
    }
}

IntegerListing readIntegerListing(const std::string& text) {
    return tokenizeIntegerListing(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The same through the listing reader: a listing of random lines, entered in
// its order, listed and read back, is the same program, with the exceptions
// above kept out as there.
TEST(BasicRoundTrip, IntegerListingsOfRandomProgramsReadBackAsTheSamePrograms) {
    IntegerLineGenerator generator(20261225);
    std::string typed;
    size_t lines = 0;
    while (lines < 1200) {
        const std::string line = generator.line();
        if (!mentionsRem(line) &&
            tokenizeIntegerLine(line).status == IntegerLineStatus::Tokenized) {
            typed += line + (lines % 3 == 0 ? "\r\n" : "\n");
            ++lines;
        }
    }
    const IntegerListing entered = readIntegerListing(typed);
    ASSERT_TRUE(entered.tokenized()) << "line " << entered.errors.front().listingLine;
    const ProgramListing listed = listIntegerProgram(entered.program);
    ASSERT_FALSE(listed.damage.has_value());
    std::string listing;
    for (const std::string& line : listed.lines) {
        listing += line + "\n";
    }
    const IntegerListing reentered = readIntegerListing(listing);
    ASSERT_TRUE(reentered.tokenized()) << "line " << reentered.errors.front().listingLine;
    EXPECT_EQ(reentered.program, entered.program);
    EXPECT_EQ(reentered.lineCount, entered.lineCount);
    // Lines listed in number order are neither out of order nor edits: the
    // notes left are those of the keys stored in strings.
    for (const ListingNote& note : reentered.notes) {
        EXPECT_EQ(note.kind, ListingNoteKind::StoredKey) << note.listingLine;
    }
    // Short random numbers repeat: a third of the lines stay, the others
    // replace them.
    EXPECT_GT(entered.lineCount, 300);
}

// The exceptions themselves, as they stand.
TEST(BasicRoundTrip, IntegerExceptionsAreWhatLISTsFormMakesThem) {
    const auto listed = [](const std::string& typed) {
        return listIntegerProgram(tokenizeIntegerLine(typed).bytes).lines.at(0);
    };
    // 1. REM text gains the blank that LIST adds.
    EXPECT_EQ(listed("10 REM HI"), "   10 REM  HI");
    EXPECT_EQ(tokenizeIntegerLine(listed("10 REM HI")).bytes,
              tokenizeIntegerLine("10 REM  HI").bytes);
    // 2. Leading zeros are gone.
    EXPECT_EQ(listed("10 X=007"), "   10 X=7");
    // 3. 31 PRINTs typed in 186 characters store 65 bytes of the 69 left;
    // listed, they take 252 characters and leave 3.
    std::string prints = "1PRINT";
    for (int i = 0; i < 30; ++i) {
        prints += ":PRINT";
    }
    ASSERT_EQ(tokenizeIntegerLine(prints).status, IntegerLineStatus::Tokenized);
    EXPECT_EQ(tokenizeIntegerLine(prints).bytes.size(), 65u);
    EXPECT_EQ(listed(prints).size(), 252u);
    EXPECT_EQ(tokenizeIntegerLine(listed(prints)).status, IntegerLineStatus::TooLong);
}

namespace {

// Applesoft lines as a user types them, without REM, DATA or bytes $60-$7E
// (see below); control characters, `{` and tokens past the keyword table
// written {$XX}, as a listing writes them.
class ApplesoftLineGenerator {
  public:
    explicit ApplesoftLineGenerator(uint32_t seed) : random_(seed) {}

    std::string line(int number) {
        std::string text = std::to_string(number) + blank();
        const size_t statements = 1 + pick(3);
        for (size_t i = 0; i < statements; ++i) {
            if (i > 0) {
                text += ':';
            }
            text += statement();
        }
        return text;
    }

  private:
    size_t pick(size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random_);
    }
    bool chance(int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random_) < percent;
    }
    std::string blank() { return chance(50) ? " " : ""; }

    std::string name() {
        std::string text(1, static_cast<char>('A' + pick(26)));
        if (chance(50)) {
            text += static_cast<char>(chance(50) ? 'A' + pick(26) : '0' + pick(10));
        }
        return text;
    }
    std::string numberText() {
        std::string text = std::to_string(pick(1000));
        if (chance(20)) {
            text += "." + std::to_string(pick(100));
        }
        return text;
    }
    // A byte that a listing writes {$XX}: a control character, `{`, or a
    // token past the keyword table.
    std::string escapedByte() {
        static constexpr uint8_t kOthers[] = {0x7B, 0x7F, 0xEB, 0xF5, 0xFF};
        const size_t choice = pick(0x1F + std::size(kOthers));
        const uint8_t byte =
            choice < 0x1F ? static_cast<uint8_t>(choice + 1) : kOthers[choice - 0x1F];
        char text[8];
        std::snprintf(text, sizeof text, "{$%02X}", static_cast<unsigned>(byte));
        return text;
    }
    std::string stringText() {
        static constexpr std::string_view kCharacters =
            " !#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^";
        std::string text = "\"";
        for (size_t i = pick(6); i > 0; --i) {
            text +=
                chance(20) ? escapedByte() : std::string(1, kCharacters[pick(kCharacters.size())]);
        }
        return text + "\"";
    }
    std::string expression(int depth) {
        static constexpr std::string_view kOperators[] = {"+", "-",  "*",  "/",  "^",   "=", "<",
                                                          ">", "<>", "<=", ">=", "AND", "OR"};
        static constexpr std::string_view kFunctions[] = {"SIN", "INT", "ABS", "RND", "PEEK",
                                                          "SGN", "SQR", "LOG", "EXP", "ATN"};
        switch (depth > 2 ? pick(2) : pick(7)) {
            case 0:
                return numberText();
            case 1:
                return name();
            case 2:
                return expression(depth + 1) + blank() +
                       std::string(kOperators[pick(std::size(kOperators))]) + blank() +
                       expression(depth + 1);
            case 3:
                return std::string(kFunctions[pick(std::size(kFunctions))]) + "(" +
                       expression(depth + 1) + ")";
            case 4:
                return "(" + expression(depth + 1) + ")";
            case 5:
                return (chance(50) ? "-" : "NOT ") + expression(depth + 1);
            default:
                return name() + "(" + expression(depth + 1) + ")";
        }
    }
    std::string statement() {
        const std::string x = expression(1);
        switch (pick(17)) {
            case 0:
                return "PRINT " + (chance(50) ? stringText() : x) + (chance(30) ? ";" : "");
            case 1:
                return "?" + x;
            case 2:
                return name() + blank() + "=" + blank() + x;
            case 3:
                return "LET " + name() + "$=" + stringText();
            case 4:
                return "GOTO " + std::to_string(pick(64000));
            case 5:
                return "GOSUB " + std::to_string(pick(64000));
            case 6:
                return "IF " + x + " THEN " + std::to_string(pick(64000));
            case 7:
                return "FOR " + name() + "=" + numberText() + " TO " + x +
                       (chance(30) ? " STEP " + numberText() : "");
            case 8:
                return "NEXT " + name();
            case 9:
                return "DIM " + name() + "(" + numberText() + ")";
            case 10:
                return "HTAB " + x;
            case 11:
                return "POKE " + x + "," + numberText();
            case 12:
                return "HPLOT " + x + "," + numberText() + " TO " + numberText() + ",1";
            case 13:
                return "ON " + name() + " GOTO 1,2";
            case 14:
                return "INPUT " + stringText() + ";" + name() + "$";
            case 15:
                return escapedByte() + name();
            default:
                return std::string(chance(50) ? "HOME" : "RETURN");
        }
    }

    std::mt19937 random_;
};

ApplesoftListing tokenizeText(const std::string& text) {
    return tokenizeApplesoftListing(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

// A program typed from random lines, listed, and typed again from its
// listing, is the same program, its control characters, `{` and tokens past
// the table included, which the listing writes {$XX}. The exceptions, none of
// them generated:
//   - the blanks that LIST adds after REM and DATA, which are then stored;
//   - lines past 239 characters once LIST has added its blanks: lines are
//     kept short enough;
//   - bytes $60-$7E, which typing folds to capitals, and token bytes inside
//     quotes, REM or DATA.
TEST(BasicRoundTrip, ApplesoftListingsOfRandomProgramsReadBackAsTheSamePrograms) {
    ApplesoftLineGenerator generator(20240526);
    size_t lines = 0;
    size_t escapes = 0;
    for (int program = 0; program < 60; ++program) {
        std::string typed;
        for (int line = 0; line < 20; ++line) {
            std::string text = generator.line(line * 10 + program);
            while (text.size() > 60) {
                text = generator.line(line * 10 + program);
            }
            typed += text + "\n";
        }
        const ApplesoftListing entered = tokenizeText(typed);
        ASSERT_TRUE(entered.tokenized()) << "line " << entered.errors.front().listingLine;
        const ApplesoftProgramListing listed = listApplesoftProgram(entered.image);
        ASSERT_FALSE(listed.listing.damage.has_value());
        for (const ApplesoftListingNote& note : listed.notes) {
            EXPECT_EQ(note.kind, ApplesoftNoteKind::TokenPastTable) << typed;
        }
        std::string listing;
        for (const std::string& line : listed.listing.lines) {
            ASSERT_LE(line.size(), 239u) << line;
            listing += line + "\n";
            for (size_t at = line.find("{$"); at != std::string::npos;
                 at = line.find("{$", at + 1)) {
                ++escapes;
            }
        }
        const ApplesoftListing reentered = tokenizeText(listing);
        ASSERT_TRUE(reentered.tokenized()) << "line " << reentered.errors.front().listingLine;
        ASSERT_EQ(reentered.image, entered.image) << typed << "\nlisted\n" << listing;
        lines += listed.listing.lines.size();
    }
    EXPECT_GE(lines, 1000u);
    EXPECT_GE(escapes, 200u);
}
