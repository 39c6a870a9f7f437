// Lexical and literal rules: blanks, line breaks and comments, keywords and names,
// numbers, uncertainties, units, quantity and vector literals.
#include "script/grammar/grammar.hpp"

namespace korvane::script::grammar {

using namespace korvane::peg;  // NOLINT(google-build-using-namespace): the grammar notation

// WHITESPACE = _{ " " | "\t" }, atomic inside
bool WHITESPACE(State& s) { return match(s, silent_atomic(choice(" ", "\t"))); }

// NEWLINE = _{ "\r\n" | "\n" | "\r" }
bool NEWLINE(State& s) { return match(s, silent(choice("\r\n", "\n", "\r"))); }

// COMMENT = _{ "//" ~ !"/" ~ ( !"\n" ~ !"\r" ~ ANY )* | "#" ~ ( !"\n" ~ !"\r" ~ ANY )* }, atomic inside
bool COMMENT(State& s) {
  constexpr auto rest_of_line = star(seq(not_ahead("\n"), not_ahead("\r"), ANY));
  return match(s, silent_atomic(choice(seq("//", not_ahead("/"), rest_of_line), seq("#", rest_of_line))));
}

void skip(State& s) {
  const std::string_view rest = s.input().substr(s.position());
  if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t' && rest[0] != '/' && rest[0] != '#')) return;
  match(s, silent_atomic(seq(star(WHITESPACE), star(seq(COMMENT, star(WHITESPACE))))));
}

// keyword = @{ ( "for" | "while" | "let" | "if" | "then" | "else" | "where" | "return"
//              | "not" | "and" | "or" | "True" | "False" ) ~ !( ALNUM | "_" ) }
bool keyword(State& s) {
  return match(s, atomic(Rule::keyword, seq(choice("for", "while", "let", "if", "then", "else", "where", "return",
                                                   "not", "and", "or", "True", "False"),
                                            ascii_word_end)));
}

// identifier = @{ !keyword ~ ( LETTER | "_" ) ~ ( LETTER | DIGIT | "_" )* ~ "'"* }
bool identifier(State& s) {
  return match(s, atomic(Rule::identifier,
                         seq(not_ahead(keyword), choice(LETTER, "_"), star(choice(LETTER, DIGIT, "_")), star("'"))));
}

// infinity_lit = @{ ( "+" | "-" )? ~ ( "infinity" | "inf" | "oo" | "∞" ) }
// The words are whole words: `info`, `inflow` and `oops` are names.
bool infinity_lit(State& s) {
  return match(s, atomic(Rule::infinity_lit,
                         seq(opt(choice("+", "-")),
                             choice(whole_word("infinity"), whole_word("inf"), whole_word("oo"), "∞"))));
}

// number = @{ infinity_lit | DIGIT+ ~ ( "." ~ DIGIT+ )? ~ ( ( "e" | "E" ) ~ ( "+" | "-" )? ~ DIGIT+ )? }
bool number(State& s) {
  return match(s, atomic(Rule::number, choice(infinity_lit, seq(plus(DIGIT), opt(seq(".", plus(DIGIT))),
                                                                opt(seq(choice("e", "E"), opt(choice("+", "-")),
                                                                        plus(DIGIT)))))));
}

// sigma_op = { "sigma" | "σ" }
bool sigma_op(State& s) { return match(s, normal(Rule::sigma_op, choice("sigma", "σ"))); }

// uncertainty_op = { "+/-" | "±" }
bool uncertainty_op(State& s) { return match(s, normal(Rule::uncertainty_op, choice("+/-", "±"))); }

// uncertainty_val = { number ~ ( sigma_op | "%" )? }
bool uncertainty_val(State& s) {
  return match(s, normal(Rule::uncertainty_val, seq(number, opt(choice(sigma_op, "%")))));
}

// uncertainty_pair = { "(" ~ uncertainty_val ~ "," ~ uncertainty_val ~ ")" }
bool uncertainty_pair(State& s) {
  return match(s, normal(Rule::uncertainty_pair, seq("(", uncertainty_val, ",", uncertainty_val, ")")));
}

// uncertainty = { uncertainty_op ~ ( uncertainty_pair | uncertainty_val ) }
bool uncertainty(State& s) {
  return match(s, normal(Rule::uncertainty, seq(uncertainty_op, choice(uncertainty_pair, uncertainty_val))));
}

// _unit_ws = _{ ( " " | "\t" )+ }
bool _unit_ws(State& s) { return match(s, silent(plus(choice(" ", "\t")))); }

// _unit_char = _{ LETTER | "_" | "°" | "%" | "$" }
bool _unit_char(State& s) { return match(s, silent(choice(LETTER, "_", "°", "%", "$"))); }

// _is_unit_start = _{ &( !keyword ~ _unit_char ) }
bool _is_unit_start(State& s) { return match(s, silent(ahead(seq(not_ahead(keyword), _unit_char)))); }

// _unit_op_term = _{ _unit_ws? ~ ( "*" | "/" ) ~ _unit_ws? ~ unit_primary }
bool _unit_op_term(State& s) {
  return match(s, silent(seq(opt(_unit_ws), choice("*", "/"), opt(_unit_ws), unit_primary)));
}

// _has_unit_op = _{ &( "*" | "/" ) | &( _unit_ws ~ ( "*" | "/" ) ) }
bool _has_unit_op(State& s) {
  return match(s, silent(choice(ahead(choice("*", "/")), ahead(seq(_unit_ws, choice("*", "/"))))));
}

// The power written after a unit word or a parenthesised group of them, a whole number
// or a fraction in parentheses ("^2", "^-1", "^(1/2)"); no rule of its own, matched
// without the implicit skip inside:
// _unit_power = _{ _unit_ws* ~ "^" ~ _unit_ws* ~ ( _unit_exponent
//                  | "(" ~ _unit_ws* ~ _unit_exponent ~ ( _unit_ws* ~ "/" ~ _unit_ws* ~ DIGIT+ )? ~ _unit_ws* ~ ")" ) }
// _unit_exponent = _{ ( "+" | "-" )? ~ DIGIT+ }
constexpr auto unit_exponent = seq(opt(choice("+", "-")), plus(DIGIT));
constexpr auto unit_power =
    seq(star(_unit_ws), "^", star(_unit_ws),
        choice(unit_exponent, seq("(", star(_unit_ws), unit_exponent,
                                  opt(seq(star(_unit_ws), "/", star(_unit_ws), plus(DIGIT))), star(_unit_ws), ")")));

// unit_term = @{ !keyword ~ _unit_char ~ ( _unit_char | DIGIT )* ~ !"(" ~ _unit_power? }
bool unit_term(State& s) {
  return match(s, atomic(Rule::unit_term, seq(not_ahead(keyword), _unit_char, star(choice(_unit_char, DIGIT)),
                                              not_ahead("("), opt(unit_power))));
}

// unit_primary = _{ unit_term | "(" ~ unit_expr ~ ")" ~ _unit_power? }, with no skip
// between the ")" and the power: a group's power is the group's, as a word's is the word's.
bool unit_primary(State& s) {
  return match(s, silent(choice(unit_term, seq("(", unit_expr, silent_atomic(seq(")", opt(unit_power)))))));
}

// A unit text may begin with the reciprocal of a unit, `1/s` or `1/(m*s)`:
// _unit_per = _{ "1" ~ _unit_ws? ~ "/" ~ _unit_ws? ~ unit_primary }
constexpr auto unit_per = seq("1", opt(_unit_ws), "/", opt(_unit_ws), unit_primary);

// _is_unit_per = _{ &( "1" ~ _unit_ws? ~ "/" ~ _unit_ws? ~ ( _unit_char | "(" ) ) }
constexpr auto is_unit_per = ahead(seq("1", opt(_unit_ws), "/", opt(_unit_ws), choice(_unit_char, "(")));

// unit_expr = { ( _unit_per | unit_primary ) ~ ( _has_unit_op ~ _unit_op_term )* }
bool unit_expr(State& s) {
  return match_nested(s, normal(Rule::unit_expr, seq(choice(unit_per, unit_primary),
                                                     star(seq(_has_unit_op, _unit_op_term)))));
}

// A unit may begin with a group of units that has a negative power of its own, as in
// `2 (m/s)^-1`: the power is the group's, as after a unit word. Any other group stays a
// factor of its own, as it always read (`2 (x)^2` is 2 times x squared).
// _is_group_power = _{ &( "(" ~ unit_expr ~ ")" ~ _unit_ws* ~ "^" ~ _unit_ws* ~ "-" ~ DIGIT+ ) }
constexpr auto is_group_power =
    ahead(seq("(", unit_expr, ")", star(_unit_ws), "^", star(_unit_ws), "-", plus(DIGIT)));

// vector_literal = { "[" ~ ( expr ~ ( "," ~ expr )* )? ~ "]"
//                    ~ ( _no_nl ~ ( _is_unit_start | _is_group_power ) ~ unit_expr )? }
bool vector_literal(State& s) {
  return match(s, normal(Rule::vector_literal, seq("[", opt(seq(expr, star(seq(",", expr)))), "]",
                                                   opt(seq(_no_nl, choice(_is_unit_start, is_group_power), unit_expr)))));
}

// _is_uncertainty = _{ &( "+/-" | "±" ) }
bool _is_uncertainty(State& s) { return match(s, silent(ahead(choice("+/-", "±")))); }

// _no_nl = _{ !( "\r" | "\n" ) }
bool _no_nl(State& s) { return match(s, silent(not_ahead(choice("\r", "\n")))); }

// quantity = { "(" ~ expr ~ ( _is_uncertainty ~ uncertainty )? ~ ")" ~ _quantity_tail
//            | number ~ ( _is_uncertainty ~ uncertainty )? ~ _quantity_tail }
// _quantity_tail = _{ _no_nl ~ ( _is_unit_start | _is_group_power | _is_unit_per ) ~ unit_expr
//                       ~ ( _is_uncertainty ~ uncertainty ~ ( _no_nl ~ _is_unit_start ~ unit_expr )? )?
//                   | ( _is_uncertainty ~ uncertainty )? }
// The unit after an uncertainty that follows the value's unit is the uncertainty's own.
bool quantity(State& s) {
  constexpr auto an_uncertainty = opt(seq(_is_uncertainty, uncertainty));
  constexpr auto a_unit = opt(seq(_no_nl, _is_unit_start, unit_expr));
  constexpr auto tail = choice(seq(_no_nl, choice(_is_unit_start, is_group_power, is_unit_per), unit_expr,
                                   opt(seq(_is_uncertainty, uncertainty, a_unit))),
                               an_uncertainty);
  return match(s, normal(Rule::quantity,
                         choice(seq("(", expr, an_uncertainty, ")", tail), seq(number, an_uncertainty, tail))));
}

}  // namespace korvane::script::grammar
