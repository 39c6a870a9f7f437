// The rule functions of the KorvaneScript grammar, one per member of `Rule`, and the
// implicit skip. Each is defined beside the rules of its own part of the grammar:
// lexical_rules, operator_rules, expression_rules, primary_rules, definition_rules,
// statement_rules.
#pragma once

#include "core/text/unicode.hpp"
#include "script/parser/rule.hpp"
#include "script/peg/combinators.hpp"

namespace korvane::script::grammar {

// NOLINTBEGIN(readability-identifier-naming): functions are named after their productions.
bool EOI(peg::State& s);
bool WHITESPACE(peg::State& s);
bool NEWLINE(peg::State& s);
bool COMMENT(peg::State& s);
bool keyword(peg::State& s);
bool identifier(peg::State& s);
bool infinity_lit(peg::State& s);
bool number(peg::State& s);
bool sigma_op(peg::State& s);
bool uncertainty_op(peg::State& s);
bool uncertainty_val(peg::State& s);
bool uncertainty_pair(peg::State& s);
bool uncertainty(peg::State& s);
bool _unit_ws(peg::State& s);
bool _unit_char(peg::State& s);
bool _is_unit_start(peg::State& s);
bool _unit_op_term(peg::State& s);
bool _has_unit_op(peg::State& s);
bool unit_term(peg::State& s);
bool unit_primary(peg::State& s);
bool unit_expr(peg::State& s);
bool vector_literal(peg::State& s);
bool _is_uncertainty(peg::State& s);
bool _no_nl(peg::State& s);
bool quantity(peg::State& s);
bool _format_word(peg::State& s);
bool format_spec(peg::State& s);
bool op_format(peg::State& s);
bool op_add(peg::State& s);
bool op_sub(peg::State& s);
bool op_mul(peg::State& s);
bool op_div(peg::State& s);
bool op_pow(peg::State& s);
bool op_convert(peg::State& s);
bool op_compare(peg::State& s);
bool op_range(peg::State& s);
bool _nl(peg::State& s);
bool _is_if(peg::State& s);
bool if_expr(peg::State& s);
bool _is_where(peg::State& s);
bool where_bind(peg::State& s);
bool where_expr(peg::State& s);
bool _is_str_start(peg::State& s);
bool _is_func_start(peg::State& s);
bool _is_vec_start(peg::State& s);
bool _bool_word(peg::State& s);
bool _is_bool_start(peg::State& s);
bool _is_num_start(peg::State& s);
bool bool_lit(peg::State& s);
bool primary_base(peg::State& s);
bool _has_dot(peg::State& s);
bool method_call(peg::State& s);
bool primary(peg::State& s);
bool _is_pow(peg::State& s);
bool _is_minus(peg::State& s);
bool factor(peg::State& s);
bool _is_delim(peg::State& s);
bool _is_implicit_mul(peg::State& s);
bool _is_mul_div(peg::State& s);
bool term(peg::State& s);
bool _is_compare(peg::State& s);
bool _is_format(peg::State& s);
bool comp_expr(peg::State& s);
bool _is_add_sub(peg::State& s);
bool _is_convert(peg::State& s);
bool conv_expr(peg::State& s);
bool _is_range(peg::State& s);
bool base_expr(peg::State& s);
bool _not_kw(peg::State& s);
bool _and_kw(peg::State& s);
bool _or_kw(peg::State& s);
bool not_expr(peg::State& s);
bool and_expr(peg::State& s);
bool or_expr(peg::State& s);
bool _is_ternary(peg::State& s);
bool ternary_op(peg::State& s);
bool expr(peg::State& s);
bool call_arg(peg::State& s);
bool _is_func_call(peg::State& s);
bool function_call(peg::State& s);
bool param_item(peg::State& s);
bool params(peg::State& s);
bool import_symbol_item(peg::State& s);
bool import_symbols(peg::State& s);
bool import_stmt(peg::State& s);
bool export_stmt(peg::State& s);
bool assignment(peg::State& s);
bool _nl_indent(peg::State& s);
bool block_body(peg::State& s);
bool assignment_fn(peg::State& s);
bool function_def(peg::State& s);
bool raw_block(peg::State& s);
bool string_lit(peg::State& s);
bool return_stmt(peg::State& s);
bool guard_if_stmt(peg::State& s);
bool _for_kw(peg::State& s);
bool _while_kw(peg::State& s);
bool for_expr(peg::State& s);
bool while_stmt(peg::State& s);
bool decorator(peg::State& s);
bool decorated_stmt(peg::State& s);
bool doc_comment(peg::State& s);
bool documented_stmt(peg::State& s);
bool stmt_term(peg::State& s);
bool stmt(peg::State& s);
bool _is_stmt_start(peg::State& s);
bool program(peg::State& s);
// NOLINTEND(readability-identifier-naming)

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
