// Primary rules: the factor with its unary minus and single power, method-call chains,
// the plain primaries in their fixed order, calls and arguments, string and boolean
// literals, and the for-expression.
#include "script/grammar/grammar.hpp"

namespace korvane::script::grammar {

using namespace korvane::peg;  // NOLINT(google-build-using-namespace): the grammar notation

namespace {
// ( _has_dot ~ identifier ~ "(" ~ ( call_arg ~ ( "," ~ call_arg )* )? ~ ")" )+
constexpr auto method_call_links =
    plus(seq(_has_dot, identifier, "(", opt(seq(call_arg, star(seq(",", call_arg)))), ")"));
}  // namespace

// factor = { ( _is_minus ~ op_sub )? ~ primary ~ ( _is_pow ~ op_pow ~ primary )? }
bool factor(State& s) {
  return match(s, normal(Rule::factor, seq(opt(seq(_is_minus, op_sub)), primary, opt(seq(_is_pow, op_pow, primary)))));
}

// _is_minus = _{ &"-" }
bool _is_minus(State& s) { return match(s, silent(ahead("-"))); }

// _is_pow = _{ &"^" }
bool _is_pow(State& s) { return match(s, silent(ahead("^"))); }

// primary = _{ method_call | primary_base }
// Both alternatives begin with primary_base. It is read once: when no call chain
// follows, the method_call attempt fails as it would and what primary_base read is
// kept, so nested parentheses cost linear time instead of doubling at every level.
bool primary(State& s) { return match(s, silent(wrapped_or_bare(Rule::method_call, primary_base, method_call_links))); }

// method_call = { primary_base ~ ( _has_dot ~ identifier ~ "(" ~ ( call_arg ~ ( "," ~ call_arg )* )? ~ ")" )+ }
bool method_call(State& s) { return match(s, normal(Rule::method_call, seq(primary_base, method_call_links))); }

// _has_dot = _{ !".." ~ "." }
bool _has_dot(State& s) { return match(s, silent(seq(not_ahead(".."), "."))); }

// primary_base = _{ _is_str_start ~ string_lit | _is_func_call ~ function_call | _is_vec_start ~ vector_literal
//                 | _is_bool_start ~ bool_lit | _is_num_start ~ quantity | for_expr | identifier }
bool primary_base(State& s) {
  return match(s, silent(choice(seq(_is_str_start, string_lit), seq(_is_func_call, function_call),
                                seq(_is_vec_start, vector_literal), seq(_is_bool_start, bool_lit),
                                seq(_is_num_start, quantity), for_expr, identifier)));
}

// _is_str_start = _{ &"\"" }
bool _is_str_start(State& s) { return match(s, silent(ahead("\""))); }

// _is_func_start = _{ &( LETTER | "_" ) }   (no rule uses it)
bool _is_func_start(State& s) { return match(s, silent(ahead(choice(LETTER, "_")))); }

// _is_vec_start = _{ &"[" }
bool _is_vec_start(State& s) { return match(s, silent(ahead("["))); }

// _bool_word = @{ ( "True" | "False" ) ~ !( 'a'..'z' | 'A'..'Z' | '0'..'9' | "_" ) }
bool _bool_word(State& s) { return match(s, atomic(Rule::_bool_word, seq(choice("True", "False"), ascii_word_end))); }

// _is_bool_start = _{ &_bool_word }
bool _is_bool_start(State& s) { return match(s, silent(ahead(_bool_word))); }

// _is_num_start = _{ &( '0'..'9' | "+" | "-" | "infinity" | "inf" | "oo" | "∞" | "(" ) }
bool _is_num_start(State& s) {
  return match(s, silent(ahead(choice(range('0', '9'), "+", "-", "infinity", "inf", "oo", "∞", "("))));
}

// bool_lit = @{ "True" | "False" }
bool bool_lit(State& s) { return match(s, atomic(Rule::bool_lit, choice("True", "False"))); }

// string_lit = @{ "\"" ~ ( !"\"" ~ ANY )* ~ "\"" }
bool string_lit(State& s) {
  return match(s, atomic(Rule::string_lit, seq("\"", star(seq(not_ahead("\""), ANY)), "\"")));
}

// _is_func_call = _{ &( identifier ~ "(" ) }
bool _is_func_call(State& s) { return match(s, silent(ahead(seq(identifier, "(")))); }

// function_call = { _is_func_call ~ identifier ~ "(" ~ ( call_arg ~ ( "," ~ call_arg )* )? ~ ")" }
bool function_call(State& s) {
  return match(s, normal(Rule::function_call,
                         seq(_is_func_call, identifier, "(", opt(seq(call_arg, star(seq(",", call_arg)))), ")")));
}

// call_arg = { identifier ~ ( "=" | ":" ) ~ expr | expr }
bool call_arg(State& s) {
  return match(s, normal(Rule::call_arg, choice(seq(identifier, choice("=", ":"), expr), expr)));
}

// _for_kw = @{ "for" ~ !( 'a'..'z' | 'A'..'Z' | '0'..'9' | "_" ) }
bool _for_kw(State& s) { return match(s, atomic(Rule::_for_kw, seq("for", ascii_word_end))); }

// for_expr = { _for_kw ~ _nl ~ identifier ~ _nl ~ "in" ~ _nl ~ expr ~ _nl ~ "{" ~ _nl ~ expr ~ _nl ~ "}" }
bool for_expr(State& s) {
  return match(s, normal(Rule::for_expr,
                         seq(_for_kw, _nl, identifier, _nl, "in", _nl, expr, _nl, "{", _nl, expr, _nl, "}")));
}

}  // namespace korvane::script::grammar
