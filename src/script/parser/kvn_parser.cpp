// The parser entry: the rule table and the conversion of runtime failures.
#include "script/parser/kvn_parser.hpp"

#include <array>

#include "script/parser/grammar.hpp"
#include "script/peg/parse.hpp"

namespace korvane::script {
namespace {

// Rule functions in the order of `Rule`.
constexpr std::array<peg::RuleFn, kRuleCount> kRuleFunctions = {
    grammar::EOI,
    grammar::WHITESPACE,
    grammar::NEWLINE,
    grammar::COMMENT,
    grammar::keyword,
    grammar::identifier,
    grammar::infinity_lit,
    grammar::number,
    grammar::sigma_op,
    grammar::uncertainty_op,
    grammar::uncertainty_val,
    grammar::uncertainty_pair,
    grammar::uncertainty,
    grammar::_unit_ws,
    grammar::_unit_char,
    grammar::_is_unit_start,
    grammar::_unit_op_term,
    grammar::_has_unit_op,
    grammar::unit_term,
    grammar::unit_primary,
    grammar::unit_expr,
    grammar::vector_literal,
    grammar::_is_uncertainty,
    grammar::_no_nl,
    grammar::quantity,
    grammar::_format_word,
    grammar::format_spec,
    grammar::op_format,
    grammar::op_add,
    grammar::op_sub,
    grammar::op_mul,
    grammar::op_div,
    grammar::op_pow,
    grammar::op_convert,
    grammar::op_compare,
    grammar::op_range,
    grammar::_nl,
    grammar::_is_if,
    grammar::if_expr,
    grammar::_is_where,
    grammar::where_bind,
    grammar::where_expr,
    grammar::_is_str_start,
    grammar::_is_func_start,
    grammar::_is_vec_start,
    grammar::_bool_word,
    grammar::_is_bool_start,
    grammar::_is_num_start,
    grammar::bool_lit,
    grammar::primary_base,
    grammar::_has_dot,
    grammar::method_call,
    grammar::primary,
    grammar::_is_pow,
    grammar::_is_minus,
    grammar::factor,
    grammar::_is_delim,
    grammar::_is_implicit_mul,
    grammar::_is_mul_div,
    grammar::term,
    grammar::_is_compare,
    grammar::_is_format,
    grammar::comp_expr,
    grammar::_is_add_sub,
    grammar::_is_convert,
    grammar::conv_expr,
    grammar::_is_range,
    grammar::base_expr,
    grammar::_not_kw,
    grammar::_and_kw,
    grammar::_or_kw,
    grammar::not_expr,
    grammar::and_expr,
    grammar::or_expr,
    grammar::_is_ternary,
    grammar::ternary_op,
    grammar::expr,
    grammar::call_arg,
    grammar::_is_func_call,
    grammar::function_call,
    grammar::param_item,
    grammar::params,
    grammar::import_symbol_item,
    grammar::import_symbols,
    grammar::import_stmt,
    grammar::export_stmt,
    grammar::assignment,
    grammar::_nl_indent,
    grammar::block_body,
    grammar::assignment_fn,
    grammar::function_def,
    grammar::raw_block,
    grammar::string_lit,
    grammar::return_stmt,
    grammar::guard_if_stmt,
    grammar::_for_kw,
    grammar::_while_kw,
    grammar::for_expr,
    grammar::while_stmt,
    grammar::decorator,
    grammar::decorated_stmt,
    grammar::doc_comment,
    grammar::documented_stmt,
    grammar::stmt_term,
    grammar::stmt,
    grammar::_is_stmt_start,
    grammar::program,
};

// The first field is the nesting limit that `failure_text` names in its "nesting deeper than N
// levels" message. The same constant reaches both `peg::run` and `failure_text`, so the message
// states the limit that was actually applied.
constexpr peg::ParseLimits kLimits{KvnParser::kMaxNesting, 64 * 1024};

// The peg layer knows rules only by numeric id. Casting back to `Rule` works because
// `kRuleFunctions` lists the rule functions in `Rule` order, so each id matches its `Rule` value.
std::string_view name_of(peg::RuleId id) { return rule_name(static_cast<Rule>(id)); }

// Keeps the order of `ids`. The lists that `run` sorted by rule order stay sorted by `Rule` order
// here.
std::vector<Rule> rules_of(const std::vector<peg::RuleId>& ids) {
  std::vector<Rule> rules;
  rules.reserve(ids.size());
  for (peg::RuleId id : ids) rules.push_back(static_cast<Rule>(id));
  return rules;
}

// Only the two nesting aborts get their own kind. `none` means the grammar did not match, and it
// falls to `ParseFailureKind::grammar` after the switch, as does any reason without a case.
ParseFailureKind kind_of(peg::AbortReason reason) {
  switch (reason) {
    case peg::AbortReason::too_deep:
      return ParseFailureKind::too_deep;
    case peg::AbortReason::stack_exhausted:
      return ParseFailureKind::stack_exhausted;
    case peg::AbortReason::none:
      break;
  }
  return ParseFailureKind::grammar;
}

}  // namespace

// `text` is already the full multi-line report from `failure_text`; this only puts "Parse error: "
// in front of it.
KorvaneError ParseFailure::to_error() const { return KorvaneError::generic("Parse error: " + text); }

std::expected<ParseTree, ParseFailure> KvnParser::parse(Rule rule, std::string_view text) {
  const auto index = static_cast<std::size_t>(rule);
  // `Rule` is a 16-bit enum, so a value cast from outside its members could index past the
  // 107-entry table. The check throws instead of calling through a bad pointer.
  if (index >= kRuleCount) throw InternalFault("KvnParser::parse: no such rule");
  // `grammar::skip` becomes the implicit skip that runs between the items of non-atomic rules.
  auto result = peg::run(text, kRuleFunctions[index], grammar::skip, kLimits);
  if (result.has_value()) return ParseTree(std::move(result).value());
  const peg::Failure& failure = result.error();
  ParseFailure out;
  out.kind = kind_of(failure.reason);
  out.position = failure.position;
  out.line = failure.location.line;
  out.column = failure.location.column;
  // For an abort, `run` leaves both lists empty, so these stay empty.
  out.expected = rules_of(failure.expected);
  out.unexpected = rules_of(failure.unexpected);
  // The text is built from the original input, because the report shows the source line around
  // `failure.position`.
  out.text = peg::failure_text(text, failure, name_of, kLimits);
  return std::unexpected(std::move(out));
}

}  // namespace korvane::script
