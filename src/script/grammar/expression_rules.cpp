// Expression rules from the top down to the operand of `*` and `/`: the conditional,
// ternary and where forms, `or`, `and`, `not`, then range and format, `+`, `-` and
// unit conversion, comparisons (tighter than `+` and `-`), products and quotients.
#include "script/grammar/grammar.hpp"

namespace korvane::script::grammar {

using namespace korvane::peg;  // NOLINT(google-build-using-namespace): the grammar notation

// ---- Conditional, logical and where forms ------------------------------------------

// expr = { ( _is_if ~ if_expr | or_expr ~ ( _is_ternary ~ ternary_op )? ) ~ ( _is_where ~ where_expr )? }
// Memoised: a text that begins with the letters "if" but is no conditional (`ifft(x)`,
// `iffy + 1`) is read by if_expr, which reads the expressions after "if", and then
// again by or_expr, which reads the same expressions once more. Without the memo every
// level of `ifft(ifft(...))` would double the work; with it each expression is read
// once per position, and the tree and the failure texts stay those of reading again.
bool expr(State& s) {
  constexpr auto body = normal(Rule::expr, seq(choice(seq(_is_if, if_expr),
                                                      seq(or_expr, opt(seq(_is_ternary, ternary_op)))),
                                               opt(seq(_is_where, where_expr))));
  return match(s, memoised(Rule::expr, nested(body)));
}

// _is_if = _{ &"if" }
bool _is_if(State& s) { return match(s, silent(ahead("if"))); }

// if_expr = { "if" ~ _nl ~ expr ~ _nl ~ "then" ~ _nl ~ expr ~ _nl ~ "else" ~ _nl ~ expr }
bool if_expr(State& s) {
  return match(s, normal(Rule::if_expr, seq("if", _nl, expr, _nl, "then", _nl, expr, _nl, "else", _nl, expr)));
}

// _is_ternary = _{ &"?" }
bool _is_ternary(State& s) { return match(s, silent(ahead("?"))); }

// ternary_op = { "?" ~ _nl ~ base_expr ~ _nl ~ ":" ~ _nl ~ base_expr }
bool ternary_op(State& s) {
  return match(s, normal(Rule::ternary_op, seq("?", _nl, base_expr, _nl, ":", _nl, base_expr)));
}

// _is_where = _{ &"where" }
bool _is_where(State& s) { return match(s, silent(ahead("where"))); }

// where_expr = { "where" ~ _nl ~ where_bind ~ ( _nl ~ "," ~ _nl ~ where_bind )* }
bool where_expr(State& s) {
  return match(s, normal(Rule::where_expr, seq("where", _nl, where_bind, star(seq(_nl, ",", _nl, where_bind)))));
}

// where_bind = { identifier ~ _nl ~ "=" ~ _nl ~ base_expr }
bool where_bind(State& s) {
  return match(s, normal(Rule::where_bind, seq(identifier, _nl, "=", _nl, base_expr)));
}

// or_expr = { and_expr ~ ( _nl ~ _or_kw ~ _nl ~ and_expr )* }
bool or_expr(State& s) {
  return match(s, normal(Rule::or_expr, seq(and_expr, star(seq(_nl, _or_kw, _nl, and_expr)))));
}

// and_expr = { not_expr ~ ( _nl ~ _and_kw ~ _nl ~ not_expr )* }
bool and_expr(State& s) {
  return match(s, normal(Rule::and_expr, seq(not_expr, star(seq(_nl, _and_kw, _nl, not_expr)))));
}

// not_expr = { _not_kw* ~ base_expr }
bool not_expr(State& s) { return match(s, normal(Rule::not_expr, seq(star(_not_kw), base_expr))); }

// _or_kw = @{ "or" ~ !( 'a'..'z' | 'A'..'Z' | '0'..'9' | "_" ) }
bool _or_kw(State& s) { return match(s, atomic(Rule::_or_kw, seq("or", ascii_word_end))); }

// _and_kw = @{ "and" ~ !( 'a'..'z' | 'A'..'Z' | '0'..'9' | "_" ) }
bool _and_kw(State& s) { return match(s, atomic(Rule::_and_kw, seq("and", ascii_word_end))); }

// _not_kw = @{ "not" ~ !( 'a'..'z' | 'A'..'Z' | '0'..'9' | "_" ) }
bool _not_kw(State& s) { return match(s, atomic(Rule::_not_kw, seq("not", ascii_word_end))); }

// _nl = _{ ( NEWLINE | WHITESPACE )* }
bool _nl(State& s) { return match(s, silent(star(choice(NEWLINE, WHITESPACE)))); }

// ---- Arithmetic levels ----------------------------------------------------------------

// base_expr = { conv_expr ~ ( _is_range ~ op_range ~ conv_expr )? ~ ( _is_format ~ op_format )? }
bool base_expr(State& s) {
  return match(s, normal(Rule::base_expr, seq(conv_expr, opt(seq(_is_range, op_range, conv_expr)),
                                              opt(seq(_is_format, op_format)))));
}

// _is_range = _{ &".." }
bool _is_range(State& s) { return match(s, silent(ahead(".."))); }

// _is_format = _{ &( ":" ~ format_spec ) }
bool _is_format(State& s) { return match(s, silent(ahead(seq(":", format_spec)))); }

// conv_expr = { comp_expr ~ ( _is_add_sub ~ ( op_add | op_sub ) ~ comp_expr
//                           | _is_convert ~ op_convert ~ unit_expr )* }
bool conv_expr(State& s) {
  return match(s, normal(Rule::conv_expr,
                         seq(comp_expr, star(choice(seq(_is_add_sub, choice(op_add, op_sub), comp_expr),
                                                    seq(_is_convert, op_convert, unit_expr))))));
}

// _is_add_sub = _{ &( "+" | "-" ) }
bool _is_add_sub(State& s) { return match(s, silent(ahead(choice("+", "-")))); }

// _is_convert = _{ &"=>" }
bool _is_convert(State& s) { return match(s, silent(ahead("=>"))); }

// comp_expr = { term ~ ( _is_compare ~ op_compare ~ term )* }
bool comp_expr(State& s) {
  return match(s, normal(Rule::comp_expr, seq(term, star(seq(_is_compare, op_compare, term)))));
}

// _is_compare = _{ &( "==" | "!=" | ">=" | "<=" | ">" | "<" | "≈" ) }
bool _is_compare(State& s) {
  return match(s, silent(ahead(choice("==", "!=", ">=", "<=", ">", "<", "≈"))));
}

// term = { factor ~ ( _is_mul_div ~ ( op_mul | op_div ) ~ factor | _is_implicit_mul ~ factor )* }
bool term(State& s) {
  return match(s, normal(Rule::term, seq(factor, star(choice(seq(_is_mul_div, choice(op_mul, op_div), factor),
                                                             seq(_is_implicit_mul, factor))))));
}

// _is_mul_div = _{ &( "*" | "/" ) }
bool _is_mul_div(State& s) { return match(s, silent(ahead(choice("*", "/")))); }

// _is_implicit_mul = _{ _no_nl ~ !op_sub ~ !_is_delim }
bool _is_implicit_mul(State& s) { return match(s, silent(seq(_no_nl, not_ahead(op_sub), not_ahead(_is_delim)))); }

// _is_delim = _{ "," | ")" | "]" | "{" | "}" | ":" | "=" | ".." | "?" | "then" | "else" | "where" | "return" }
bool _is_delim(State& s) {
  return match(s, silent(choice(",", ")", "]", "{", "}", ":", "=", "..", "?", "then", "else", "where", "return")));
}

}  // namespace korvane::script::grammar
