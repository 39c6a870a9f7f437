// The expression builders: one function per grammar rule they read, each turning a
// parse node into an ast::Expr. The grammar fixes precedence; the builders fold each
// level's children in order and lower every construct without a node kind of its own
// into a call of a reserved name.
#pragma once

#include <cstddef>

#include "core/error.hpp"
#include "script/ast/tree.hpp"
#include "script/grammar/kvn_parser.hpp"

namespace korvane::script::ast {

// The deepest syntax tree the builders make; a deeper one (a chain of thousands of
// operators, say) is refused so that every later walk over the tree stays in bounds.
inline constexpr std::size_t kMaxExprDepth = 1000;

// Operators, conditionals, logic, ranges, formats, comparisons, for-expressions.
Result<Expr> parse_expr(const ParseNode& node);        // expr
Result<Expr> parse_if_expr(const ParseNode& node);     // if_expr
Result<Expr> parse_and_expr(const ParseNode& node);    // and_expr
Result<Expr> parse_not_expr(const ParseNode& node);    // not_expr
Result<Expr> parse_base_expr(const ParseNode& node);   // base_expr
Result<Expr> parse_conv_expr(const ParseNode& node);   // conv_expr
Result<Expr> parse_comp_expr(const ParseNode& node);   // comp_expr
Result<Expr> parse_for_expr(const ParseNode& node);    // for_expr

// Products, factors, primaries and calls.
Result<Expr> parse_term(const ParseNode& node);           // term
Result<Expr> parse_factor(const ParseNode& node);         // factor
Result<Expr> parse_method_call(const ParseNode& node);    // method_call
Result<Expr> parse_function_call(const ParseNode& node);  // function_call

}  // namespace korvane::script::ast
