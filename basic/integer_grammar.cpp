/*
 * Turns one flat run of table entries into linked constant arrays, all worked out while compiling.
 * kTable is read several times: its elements are packed into kElements, alternativesOf marks off
 * slices of that array, and rulesOf notes which slices belong to each rule number. The definitions
 * must stay in this order, since an alternative points into kElements and a rule's span counts
 * positions in kAlternatives. At run time integerGrammarRule only checks the number and returns a
 * view, so a caller has nothing to free.
 */
#include "integer_grammar.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace {

// The table is written as one run of entries, as the grammar reads: a rule's
// number, then its alternatives' elements with a bar between alternatives.
enum class Mark : uint8_t { Element, Rule, Bar };

// `mark` decides which fields count: `element` is read for Element entries alone, `rule` for Rule
// entries alone, and a Bar uses neither.
struct Entry {
    Mark mark = Mark::Element;
    GrammarElement element;
    int rule = 0;
};

constexpr Entry rule(int number) {
    return {Mark::Rule, {}, number};
}
constexpr Entry bar = {Mark::Bar, {}, 0};

// Elements start out required; only opt() changes that. The texts in the table are string
// literals, which last as long as the program, so the views kept in kElements stay valid.
constexpr Entry element(GrammarElementKind kind, std::string_view text = {}, uint8_t value = 0) {
    return {Mark::Element, {kind, false, text, value}, 0};
}
constexpr Entry key(std::string_view text, uint8_t token) {
    return element(GrammarElementKind::Keyword, text, token);
}
// The rule number shares the one-byte `value` with tokens and loop targets; the element's kind
// tells them apart.
constexpr Entry call(int rule) {
    return element(GrammarElementKind::Call, {}, static_cast<uint8_t>(rule));
}
// In rule 31, loop(2) goes back to opt(call(2)), the second element, so `10 TEXT:GR` reads GR by
// the same call after the colon. Putting a new element before a loop's target means raising its k
// by one.
constexpr Entry loop(int k) {
    return element(GrammarElementKind::Loop, {}, static_cast<uint8_t>(k));
}
constexpr Entry number = element(GrammarElementKind::Number);
constexpr Entry letter = element(GrammarElementKind::Letter);
constexpr Entry digit = element(GrammarElementKind::Digit);
constexpr Entry str = element(GrammarElementKind::String);
constexpr Entry txt = element(GrammarElementKind::RemText);
// The ! mark.
constexpr Entry opt(Entry entry) {
    // `entry` is a copy, so marking it here leaves shared constants such as `number` required
    // wherever else they stand.
    entry.element.optional = true;
    return entry;
}

// The ROM's syntax table, every rule reachable from a numbered line, in the
// ROM's order; alternatives that can never be reached are kept as they are.
// clang-format off
constexpr Entry kTable[] = {
    rule(31), number, opt(call(2)), opt(key(":", 0x03)), loop(2),
    rule(2),  key("END", 0x51), bar, key("INPUT", 0x52), call(10), opt(call(5)), loop(3), bar, key("INPUT", 0x53), call(8), opt(call(5)), loop(3), bar, key("INPUT", 0x54), call(23), opt(call(5)), loop(3),
        bar, key("FOR", 0x55), call(25), key("=", 0x56), call(7), key("TO", 0x57), call(7), opt(key("STEP", 0x58)), call(7), bar, key("NEXT", 0x59), call(25), opt(key(",", 0x5A)), loop(2), bar, key("RETURN", 0x5B), bar, key("GOSUB", 0x5C), call(7),
        bar, key("REM", 0x5D), txt, loop(2), bar, call(11), bar, key("LET", 0x5E), call(24), bar, key("GOTO", 0x5F), call(7), bar, key("IF", 0x60), call(7), call(4), bar, key("PRINT", 0x61), call(8), opt(call(14)), loop(3),
        bar, key("PRINT", 0x62), call(7), opt(call(14)), loop(3), bar, key("PRINT", 0x63), bar, key("POKE", 0x64), call(7), key(",", 0x65), call(7), bar, key("COLOR=", 0x66), call(7), bar, key("PLOT", 0x67), call(7), key(",", 0x68), call(7),
        bar, key("HLIN", 0x69), call(7), key(",", 0x6A), call(7), key("AT", 0x6B), call(7), bar, key("VLIN", 0x6C), call(7), key(",", 0x6D), call(7), key("AT", 0x6E), call(7), bar, key("VTAB", 0x6F), call(7), bar, call(27), bar, call(24),
    rule(0),  call(15), opt(call(15)), loop(2),
    rule(3),  call(9), key("(", 0x22), call(7), call(17),
    rule(4),  key("THEN", 0x24), number, bar, key("THEN", 0x25), call(2),
    rule(5),  key(",", 0x26), call(10), bar, key(",", 0x27), call(23),
    rule(6),  call(7), opt(key(",", 0x23)), call(21), opt(call(30)), loop(3), bar, call(15),
    rule(7),  call(21), opt(call(30)), loop(1), bar, call(15),
    rule(8),  key("\"", 0x28), call(12), key("\"", 0x29), bar, call(9), opt(key("(", 0x2A)), call(6), call(17),
    rule(9),  call(25), key("$", 0x40), bar, letter, key("$", 0x41), call(9), opt(key("(", 0x42)), call(7), call(17),
    rule(10), call(9), opt(key("(", 0x42)), call(7), call(17),
    rule(11), key("TEXT", 0x4B), bar, key("GR", 0x4C), bar, key("CALL", 0x4D), call(7), bar, key("DIM", 0x4E), call(3), opt(call(13)), loop(3), bar, key("DIM", 0x4F), call(16), opt(call(13)), loop(3), bar, key("TAB", 0x50), call(7),
    rule(12), str, loop(1),
    rule(13), key(",", 0x43), call(3), bar, key(",", 0x44), call(16),
    rule(15), digit,
    rule(14), key(";", 0x45), call(8), bar, key(";", 0x46), call(7), bar, key(";", 0x47), bar, key(",", 0x48), call(8), bar, key(",", 0x49), call(7), bar, key(",", 0x4A), bar, call(13),
    rule(16), call(25), key("(", 0x34), call(7), call(17),
    rule(17), key(")", 0x72), bar, key(")", 0x73), number,
    rule(20), key("PEEK", 0x2E), bar, key("RND", 0x2F), bar, key("SGN", 0x30), bar, key("ABS", 0x31), bar, key("PDL", 0x32), bar, key("RNDX", 0x33), call(25), key("(", 0x34), call(7), call(17),
    rule(21), key("+", 0x35), call(21), bar, key("-", 0x36), call(21), bar, key("NOT", 0x37), call(21), bar, number, bar, key("(", 0x38), call(7), call(17), bar, call(8), key("=", 0x39), call(8), bar, call(8), key("#", 0x3A), call(8),
        bar, key("LEN(", 0x3B), call(8), call(17), bar, key("ASC(", 0x3C), call(8), call(17), bar, key("SCRN(", 0x3D), call(7), key(",", 0x3E), call(7), call(17), bar, call(20), key("(", 0x3F), call(7), call(17), bar, call(23),
    rule(23), call(25), opt(key("(", 0x2D)), call(7), call(17),
    rule(24), call(10), key("=", 0x70), call(8), bar, call(23), key("=", 0x71), call(7),
    rule(25), letter, call(28),
    rule(28), opt(call(29)), loop(1),
    rule(27), key("LIST", 0x74), number, opt(key(",", 0x75)), number, bar, key("LIST", 0x76), bar, key("POP", 0x77), bar, key("NODSP", 0x78), call(9), bar, key("NODSP", 0x79), call(25), bar, key("NOTRACE", 0x7A),
        bar, key("DSP", 0x7B), call(9), bar, key("DSP", 0x7C), call(25), bar, key("TRACE", 0x7D), bar, key("PR#", 0x7E), call(7), bar, key("IN#", 0x7F), call(7),
    rule(29), key("THEN", 0x85), bar, key("TO", 0x86), bar, key("STEP", 0x87), bar, key("AND", 0x88), bar, key("OR", 0x89), bar, key("MOD", 0x8A), bar, key("AT", 0x8B), bar, letter, bar, call(15),
    rule(30), key("+", 0x12), bar, key("-", 0x13), bar, key("*", 0x14), bar, key("/", 0x15), bar, key("=", 0x16), bar, key("#", 0x17), bar, key(">=", 0x18), bar, key(">", 0x19), bar, key("<=", 0x1A), bar, key("<>", 0x1B), bar, key("<", 0x1C),
        bar, key("AND", 0x1D), bar, key("OR", 0x1E), bar, key("MOD", 0x1F), bar, key("^", 0x20), bar, key("+", 0x21), call(9), key("(", 0x22), call(7), call(17),
};
// clang-format on

constexpr size_t count(Mark mark) {
    size_t n = 0;
    for (const Entry& entry : kTable) {
        n += entry.mark == mark ? 1 : 0;
    }
    return n;
}

constexpr size_t kElementCount = count(Mark::Element);
// A Rule mark opens a rule's first alternative and each Bar opens one more: rule 4 has one of
// each, so two alternatives.
constexpr size_t kAlternativeCount = count(Mark::Rule) + count(Mark::Bar);

constexpr std::array<GrammarElement, kElementCount> elementsOf() {
    std::array<GrammarElement, kElementCount> elements{};
    size_t n = 0;
    for (const Entry& entry : kTable) {
        if (entry.mark == Mark::Element) {
            // Marks are dropped but the order is kept, so an alternative's elements end up side by
            // side and one span can cover them.
            elements[n++] = entry.element;
        }
    }
    return elements;
}
// Stays at namespace scope because the spans in kAlternatives hold its address.
constexpr std::array<GrammarElement, kElementCount> kElements = elementsOf();

// Each alternative as its elements in kElements.
constexpr std::array<GrammarAlternative, kAlternativeCount> alternativesOf() {
    std::array<GrammarAlternative, kAlternativeCount> alternatives{};
    size_t n = 0;
    // `first` and `next` are positions in kElements, not in kTable, so only Element entries
    // advance `next`.
    size_t first = 0;
    size_t next = 0;
    // Goes one step past the table: an alternative is stored when the mark after it is met, and
    // the last one has no such mark. The size test below comes first so that step never reads
    // kTable.
    for (size_t at = 0; at <= std::size(kTable); ++at) {
        if (at == std::size(kTable) || kTable[at].mark != Mark::Element) {
            if (at > 0) {
                // At the mark of rule 2, `first` is 0 and `next` is 4, so rule 31 gets elements 0
                // to 3. The bar after END then stores the single element 4.
                alternatives[n++] = GrammarAlternative(kElements.data() + first, next - first);
            }
            first = next;
        } else {
            ++next;
        }
    }
    return alternatives;
}
constexpr std::array<GrammarAlternative, kAlternativeCount> kAlternatives = alternativesOf();

struct RuleSpan {
    // The zero defaults matter: numbers that the table skips, such as 1 and 18, keep a count of 0
    // and so give an empty span.
    size_t first = 0;
    size_t count = 0;
};

// Where each rule's alternatives lie in kAlternatives.
constexpr std::array<RuleSpan, kGrammarRuleCount> rulesOf() {
    std::array<RuleSpan, kGrammarRuleCount> rules{};
    size_t alternative = 0;
    // No rule is open yet. A Bar ahead of the first Rule would index far outside the array, which
    // the compiler rejects in a constant expression; a rule number of 32 or more fails the same
    // way.
    int current = -1;
    for (const Entry& entry : kTable) {
        if (entry.mark == Mark::Rule) {
            current = entry.rule;
            // The count starts at 1 for the alternative that follows the mark directly. A number
            // may head only one run in the table, since a second would overwrite this span and
            // hide the earlier alternatives.
            rules[static_cast<size_t>(current)] = {alternative, 1};
            ++alternative;
        } else if (entry.mark == Mark::Bar) {
            ++rules[static_cast<size_t>(current)].count;
            ++alternative;
        }
    }
    return rules;
}
constexpr std::array<RuleSpan, kGrammarRuleCount> kRules = rulesOf();

}  // namespace

std::span<const GrammarAlternative> integerGrammarRule(int rule) {
    // Tested before the cast to size_t, which would turn a negative number into a huge index.
    if (rule < 0 || rule >= kGrammarRuleCount) {
        return {};
    }
    const RuleSpan span = kRules[static_cast<size_t>(rule)];
    return std::span<const GrammarAlternative>(kAlternatives.data() + span.first, span.count);
}
