/*
 * Renders the Integer BASIC grammar table back into the notation of the text kept here and
 * compares the two word by word, so a changed token, rule number, optional mark or order of
 * alternatives fails. integerGrammarRule gives a rule as a span of alternatives, notation turns
 * each element into one word, and the test puts = and | between them. The text is split at blanks,
 * so an element must be written without blanks inside.
 */
#include "basic/integer_grammar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The grammar as the ROM's table reads, one rule a line: the table must
// render to it element by element.
constexpr const char* kGrammarText = R"grammar(
R31 = #R0 !R2 !":"03 *2
R2  = "END"51 | "INPUT"52 R10 !R5 *3 | "INPUT"53 R8 !R5 *3 | "INPUT"54 R23 !R5 *3
    | "FOR"55 R25 "="56 R7 "TO"57 R7 !"STEP"58 R7 | "NEXT"59 R25 !","5A *2 | "RETURN"5B | "GOSUB"5C R7
    | "REM"5D TXT *2 | R11 | "LET"5E R24 | "GOTO"5F R7 | "IF"60 R7 R4 | "PRINT"61 R8 !R14 *3
    | "PRINT"62 R7 !R14 *3 | "PRINT"63 | "POKE"64 R7 ","65 R7 | "COLOR="66 R7 | "PLOT"67 R7 ","68 R7
    | "HLIN"69 R7 ","6A R7 "AT"6B R7 | "VLIN"6C R7 ","6D R7 "AT"6E R7 | "VTAB"6F R7 | R27 | R24
R0  = R15 !R15 *2
R3  = R9 "("22 R7 R17
R4  = "THEN"24 #R0 | "THEN"25 R2
R5  = ","26 R10 | ","27 R23
R6  = R7 !","23 R21 !R30 *3 | R15
R7  = R21 !R30 *1 | R15
R8  = """28 R12 """29 | R9 !"("2A R6 R17
R9  = R25 "$"40 | LETTER "$"41 R9 !"("42 R7 R17
R10 = R9 !"("42 R7 R17
R11 = "TEXT"4B | "GR"4C | "CALL"4D R7 | "DIM"4E R3 !R13 *3 | "DIM"4F R16 !R13 *3 | "TAB"50 R7
R12 = STR *1
R13 = ","43 R3 | ","44 R16
R15 = DIGIT
R14 = ";"45 R8 | ";"46 R7 | ";"47 | ","48 R8 | ","49 R7 | ","4A | R13
R16 = R25 "("34 R7 R17
R17 = ")"72 | ")"73 #R0
R20 = "PEEK"2E | "RND"2F | "SGN"30 | "ABS"31 | "PDL"32 | "RNDX"33 R25 "("34 R7 R17
R21 = "+"35 R21 | "-"36 R21 | "NOT"37 R21 | #R0 | "("38 R7 R17 | R8 "="39 R8 | R8 "#"3A R8
    | "LEN("3B R8 R17 | "ASC("3C R8 R17 | "SCRN("3D R7 ","3E R7 R17 | R20 "("3F R7 R17 | R23
R23 = R25 !"("2D R7 R17
R24 = R10 "="70 R8 | R23 "="71 R7
R25 = LETTER R28
R28 = !R29 *1
R27 = "LIST"74 #R0 !","75 #R0 | "LIST"76 | "POP"77 | "NODSP"78 R9 | "NODSP"79 R25 | "NOTRACE"7A
    | "DSP"7B R9 | "DSP"7C R25 | "TRACE"7D | "PR#"7E R7 | "IN#"7F R7
R29 = "THEN"85 | "TO"86 | "STEP"87 | "AND"88 | "OR"89 | "MOD"8A | "AT"8B | LETTER | R15
R30 = "+"12 | "-"13 | "*"14 | "/"15 | "="16 | "#"17 | ">="18 | ">"19 | "<="1A | "<>"1B | "<"1C
    | "AND"1D | "OR"1E | "MOD"1F | "^"20 | "+"21 R9 "("22 R7 R17
)grammar";

// Gives one element as one word: ! if it is optional, then the form of its kind. An optional
// Keyword with the text : and the value 3 becomes !":"03, and a Loop with the value 2 becomes *2.
std::string notation(const GrammarElement& element) {
    std::string text = element.optional ? "!" : "";
    // Two hex digits and the terminator take three of the four bytes, enough for a value up to FF.
    char token[4];
    switch (element.kind) {
        case GrammarElementKind::Keyword:
            std::snprintf(token, sizeof token, "%02X", static_cast<unsigned>(element.value));
            return text + "\"" + std::string(element.text) + "\"" + token;
        case GrammarElementKind::Letter:
            return text + "LETTER";
        case GrammarElementKind::Digit:
            return text + "DIGIT";
        case GrammarElementKind::Call:
            return text + "R" + std::to_string(element.value);
        case GrammarElementKind::Number:
            return text + "#R0";
        case GrammarElementKind::String:
            return text + "STR";
        case GrammarElementKind::RemText:
            return text + "TXT";
        case GrammarElementKind::Loop:
            return text + "*" + std::to_string(element.value);
    }
    return text;
}

}  // namespace

TEST(IntegerGrammar, TableReadsAsTheRomsSyntaxTable) {
    // Line breaks and indentation are skipped, so a rule continued on a second line gives the same
    // words as one written on a single line.
    std::istringstream words(kGrammarText);
    std::vector<std::string> expected;
    for (std::string word; words >> word;) {
        expected.push_back(word);
    }
    std::vector<std::string> rendered;
    // In the order the text gives them.
    for (const int rule : {31, 2,  0,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                           15, 14, 16, 17, 20, 21, 23, 24, 25, 28, 27, 29, 30}) {
        // The rule's own name is rendered as a Call that is not optional, so headings and
        // references share one spelling.
        rendered.push_back(
            notation({GrammarElementKind::Call, false, {}, static_cast<uint8_t>(rule)}));
        rendered.push_back("=");
        const std::span<const GrammarAlternative> alternatives = integerGrammarRule(rule);
        // Stops at a missing rule and names it, before the long comparison below.
        ASSERT_FALSE(alternatives.empty()) << rule;
        for (size_t i = 0; i < alternatives.size(); ++i) {
            if (i > 0) {
                rendered.push_back("|");
            }
            for (const GrammarElement& element : alternatives[i]) {
                rendered.push_back(notation(element));
            }
        }
    }
    EXPECT_EQ(rendered, expected);
    // The gaps and the numbers past either end give an empty span. The 27 rules above and these
    // five gaps account for 0 to 31.
    for (const int rule : {1, 18, 19, 22, 26, -1, 32}) {
        EXPECT_TRUE(integerGrammarRule(rule).empty()) << rule;
    }
}
