// The syntax tree: kind and operator names, and the node makers the builders share.
#include "script/ast/tree.hpp"

#include "core/error.hpp"

namespace korvane::script::ast {

// The kind numbers are the variant indices.
#define KORVANE_EXPR_KIND(name)                                                                             \
  static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ExprKind::name), ExprVariant>, \
                               name>);
#include "script/ast/expr_kinds.inc"
#undef KORVANE_EXPR_KIND
#define KORVANE_STMT_KIND(name)                                                                                  \
  static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(StmtKind::name), StmtVariant>, \
                               name>);
#include "script/ast/stmt_kinds.inc"
#undef KORVANE_STMT_KIND

std::string_view bin_op_text(BinOp op) {
  switch (op) {
#define KORVANE_BIN_OP_TEXT(name, text) \
  case BinOp::name:                     \
    return text;
    KORVANE_BIN_OPS(KORVANE_BIN_OP_TEXT)
#undef KORVANE_BIN_OP_TEXT
  }
  throw InternalFault("bin_op_text: no such operator");
}

std::string_view expr_kind_name(ExprKind kind) {
  switch (kind) {
#define KORVANE_EXPR_KIND(name) \
  case ExprKind::name:          \
    return #name;
#include "script/ast/expr_kinds.inc"
#undef KORVANE_EXPR_KIND
  }
  throw InternalFault("expr_kind_name: no such kind");
}

std::string_view stmt_kind_name(StmtKind kind) {
  switch (kind) {
#define KORVANE_STMT_KIND(name) \
  case StmtKind::name:          \
    return #name;
#include "script/ast/stmt_kinds.inc"
#undef KORVANE_STMT_KIND
  }
  throw InternalFault("stmt_kind_name: no such kind");
}

Expr number(double value) { return Expr{QuantityLiteral{value, std::nullopt, std::nullopt, std::nullopt, false}}; }

Expr identifier(std::string name) { return Expr{Identifier{std::move(name)}}; }

Expr binary(BinOp op, Expr left, Expr right) { return Expr{BinaryOp{op, std::move(left), std::move(right)}}; }

Expr call(std::string name, std::vector<Expr> args) { return Expr{Call{std::move(name), std::move(args), {}}}; }

}  // namespace korvane::script::ast
