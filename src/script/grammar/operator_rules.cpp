// Operator rules: arithmetic operators, unit conversion, comparisons, ranges and the
// format suffix. Each operator leaves a node of its own for the expression builders.
#include "script/grammar/grammar.hpp"

namespace korvane::script::grammar {

using namespace korvane::peg;  // NOLINT(google-build-using-namespace): the grammar notation

// _format_word = _{ ( "base" | "ifrac" | "frac" ) ~ !( ALNUM | "_" ) }
bool _format_word(State& s) { return match(s, silent(seq(choice("base", "ifrac", "frac"), ascii_word_end))); }

// format_spec = @{ "." ~ DIGIT+ ~ ALPHA* | _format_word }
bool format_spec(State& s) {
  return match(s, atomic(Rule::format_spec, choice(seq(".", plus(DIGIT), star(ALPHA)), _format_word)));
}

// op_format = { ":" ~ format_spec }
bool op_format(State& s) { return match(s, normal(Rule::op_format, seq(":", format_spec))); }

// op_add = { "+" }
bool op_add(State& s) { return match(s, normal(Rule::op_add, "+")); }

// op_sub = { "-" }
bool op_sub(State& s) { return match(s, normal(Rule::op_sub, "-")); }

// op_mul = { "*" }
bool op_mul(State& s) { return match(s, normal(Rule::op_mul, "*")); }

// op_div = { "/" }
bool op_div(State& s) { return match(s, normal(Rule::op_div, "/")); }

// op_pow = { "^" }
bool op_pow(State& s) { return match(s, normal(Rule::op_pow, "^")); }

// op_convert = { "=>" }
bool op_convert(State& s) { return match(s, normal(Rule::op_convert, "=>")); }

// op_compare = { "==" | "!=" | ">=" | "<=" | ">" | "<" | "≈" }
bool op_compare(State& s) {
  return match(s, normal(Rule::op_compare, choice("==", "!=", ">=", "<=", ">", "<", "≈")));
}

// op_range = { ".." }
bool op_range(State& s) { return match(s, normal(Rule::op_range, "..")); }

}  // namespace korvane::script::grammar
