// The rules of the KorvaneScript grammar, numbered in declaration order. Parse-failure
// messages name rules by their text form and list them in this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane::script {

// NOLINTBEGIN(readability-identifier-naming): the members are the grammar's rule names.
enum class Rule : std::uint16_t {
  EOI, WHITESPACE, NEWLINE, COMMENT, keyword, identifier,
  infinity_lit, number, sigma_op, uncertainty_op, uncertainty_val, uncertainty_pair,
  uncertainty, _unit_ws, _unit_char, _is_unit_start, _unit_op_term, _has_unit_op,
  unit_term, unit_primary, unit_expr, vector_literal, _is_uncertainty, _no_nl,
  quantity, _format_word, format_spec, op_format, op_add, op_sub,
  op_mul, op_div, op_pow, op_convert, op_compare, op_range,
  _nl, _is_if, if_expr, _is_where, where_bind, where_expr,
  _is_str_start, _is_func_start, _is_vec_start, _bool_word, _is_bool_start, _is_num_start,
  bool_lit, primary_base, _has_dot, method_call, primary, _is_pow,
  _is_minus, factor, _is_delim, _is_implicit_mul, _is_mul_div, term,
  _is_compare, _is_format, comp_expr, _is_add_sub, _is_convert, conv_expr,
  _is_range, base_expr, _not_kw, _and_kw, _or_kw, not_expr,
  and_expr, or_expr, _is_ternary, ternary_op, expr, call_arg,
  _is_func_call, function_call, param_item, params, import_symbol_item, import_symbols,
  import_stmt, export_stmt, assignment, _nl_indent, block_body, assignment_fn,
  function_def, raw_block, string_lit, return_stmt, guard_if_stmt, _for_kw,
  _while_kw, for_expr, while_stmt, decorator, decorated_stmt, doc_comment,
  documented_stmt, stmt_term, stmt, _is_stmt_start, program,
};
// NOLINTEND(readability-identifier-naming)

inline constexpr std::size_t kRuleCount = 107;

// The rule's name exactly as the grammar writes it.
std::string_view rule_name(Rule rule);

}  // namespace korvane::script
