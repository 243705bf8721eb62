// Integer BASIC's syntax table, the data that its line entry runs to turn a
// typed line into tokens: rules of ordered alternatives, each a list of
// elements. integer_entry.h runs it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class GrammarElementKind : uint8_t {
    // "TEXT"hh: each character of the text, after skipping blanks; outputs
    // the token hh.
    Keyword,
    // LETTER and DIGIT: one A-Z or 0-9, after skipping blanks, output as typed.
    Letter,
    Digit,
    // Rn: rule n, in a frame of its own.
    Call,
    // #R0: rule R0's digits, replaced by the first of them and their value.
    Number,
    // STR and TXT: the next character, blanks included, up to the closing
    // quote or the end of the line (STR), or to the end of the line (TXT).
    String,
    RemText,
    // *k: on with element k of the same alternative, counted from 1.
    Loop,
};

struct GrammarElement {
    GrammarElementKind kind = GrammarElementKind::Keyword;
    // Marked !: when it fails at once, the rule succeeds there.
    bool optional = false;
    // Keyword: its characters, plain ASCII.
    std::string_view text;
    // Keyword: its token; Call: the rule's number; Loop: k.
    uint8_t value = 0;
};

using GrammarAlternative = std::span<const GrammarElement>;

// The rules are numbered 0 to 31; a few numbers name none.
constexpr int kGrammarRuleCount = 32;
// Each line is entered through this rule: the line number, then statements.
constexpr int kLineRule = 31;

// The alternatives of rule `rule`, in the order they are tried: empty for a
// number that names no rule.
std::span<const GrammarAlternative> integerGrammarRule(int rule);
