// Inside the expression builders: every builder returns its expression together with
// the depth of its tree, so that the depth limit is checked where a node is made,
// without walking what was built before.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "script/ast/tree.hpp"
#include "script/grammar/kvn_parser.hpp"

namespace korvane::script::ast::build {

struct Built {
  Expr expr;
  std::size_t depth = 1;
};

inline Built leaf(Expr expr) { return {std::move(expr), 1}; }

// A node over children of depth `child_depth`; refused past kMaxExprDepth, with the
// place of `at`.
Result<Built> node(Expr expr, std::size_t child_depth, const ParseNode& at);
Result<Built> binary(BinOp op, Built left, Built right, const ParseNode& at);
// A leading minus on `operand` (ast::negation).
Result<Built> negation(Built operand, const ParseNode& at);
// `value` written before `unit` (a literal's group or vector, a call, a name, a range):
// their product marked group_before_unit, which the interpreter reads as the value in
// that unit when the unit has an offset. `op` is Div for a value divided by the unit.
Result<Built> value_before_unit(Built value, Built unit, const ParseNode& at, BinOp op = BinOp::Mul);
// The unit with an offset that `expr` names as written after a value: a name the
// registry knows as such a unit, alone or to the power 1 (`degC`, `(degC)`, `degC^1`).
bool names_offset_unit(const Expr& expr);
// A call's arguments: positional in order, keyword ones in source order.
struct Arguments {
  std::vector<Built> args;
  std::vector<std::pair<std::string, Built>> kwargs;
};
Result<Built> call(std::string name, Arguments arguments, const ParseNode& at);
inline Result<Built> call(std::string name, std::vector<Built> args, const ParseNode& at) {
  return call(std::move(name), Arguments{std::move(args), {}}, at);
}

// Refuses to go deeper when less than a safe margin of the thread's stack is left: a
// nesting the parser accepted can still take more stack to build (or check) than to
// recognise.
Result<void> check_stack(std::size_t line, std::size_t column);
inline Result<void> check_stack(const ParseNode& at) { return check_stack(at.line(), at.column()); }

// One builder per rule (expressions.cpp, terms.cpp, quantities.cpp).
Result<Built> expr(const ParseNode& node);
Result<Built> if_expr(const ParseNode& node);
Result<Built> and_expr(const ParseNode& node);
Result<Built> not_expr(const ParseNode& node);
Result<Built> base_expr(const ParseNode& node);
Result<Built> conv_expr(const ParseNode& node);
Result<Built> comp_expr(const ParseNode& node);
Result<Built> for_expr(const ParseNode& node);
Result<Built> term(const ParseNode& node);
Result<Built> factor(const ParseNode& node);
Result<Built> primary(const ParseNode& node);
Result<Built> method_call(const ParseNode& node);
Result<Built> function_call(const ParseNode& node);
Result<Built> quantity(const ParseNode& node);

// `KorvaneError::generic(fmt::format(...))` for the builders' messages with a rule name.
KorvaneError unexpected(std::string_view message_start, const ParseNode& node);

// The result without its depth, for the public builders.
inline Result<Expr> unwrap(Result<Built> built) {
  if (!built) return std::unexpected(std::move(built).error());
  return std::move(built->expr);
}

}  // namespace korvane::script::ast::build
