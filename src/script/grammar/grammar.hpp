// The rule functions of the KorvaneScript grammar, one per row of rule_kinds.inc, and the
// implicit skip. Each is defined beside the rules of its own part of the grammar:
// lexical_rules, operator_rules, expression_rules, primary_rules, definition_rules,
// statement_rules.
#pragma once

#include "core/text/unicode.hpp"
#include "script/grammar/rule.hpp"
#include "script/peg/combinators.hpp"

namespace korvane::script::grammar {

// One function per rule, named after its production.
#define KORVANE_RULE(name) bool name(peg::State& s);
#include "script/grammar/rule_kinds.inc"
#undef KORVANE_RULE

// skip = WHITESPACE* ~ ( COMMENT ~ WHITESPACE* )*: blanks, tabs and comments, never a
// line break; runs between the items of rules that are not atomic.
void skip(peg::State& s);

// Character classes of the notation.
inline bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(char32_t c) { return is_alpha(c) || is_digit(c); }
// ( 'a'..'z' | 'A'..'Z' | '0'..'9' | "_" ): what breaks the keywords' word boundary.
inline bool is_ascii_word(char32_t c) { return is_alnum(c) || c == '_'; }
// ( LETTER | '0'..'9' | "_" ): what may continue a name.
inline bool is_name_char(char32_t c) { return unicode::is_letter(c) || is_digit(c) || c == '_'; }

inline constexpr auto LETTER = peg::char_class(unicode::is_letter);
inline constexpr auto DIGIT = peg::char_class(is_digit);
inline constexpr auto ALPHA = peg::char_class(is_alpha);
inline constexpr auto ALNUM = peg::char_class(is_alnum);
inline constexpr auto ANY = peg::any_char;
inline constexpr auto SOI = peg::start_of_input;
// !( 'a'..'z' | 'A'..'Z' | '0'..'9' | "_" ) after a keyword.
inline constexpr auto ascii_word_end = peg::not_ahead(peg::char_class(is_ascii_word));

// A statement word or an infinity word matched as a whole word: not followed by a
// letter, a digit or "_" (so `fnord` and `importance` are names). Silent and atomic:
// it leaves no node and no entry in the attempt record.
template <std::size_t N>
constexpr auto whole_word(const char (&word)[N]) {
  return peg::silent_atomic(peg::seq(word, peg::not_ahead(peg::char_class(is_name_char))));
}

}  // namespace korvane::script::grammar
