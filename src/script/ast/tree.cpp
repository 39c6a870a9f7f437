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

namespace {

// Whether `expr` still owns sub-trees (a moved-from node owns none).
bool owns_children(const Expr& expr) {
  if (const auto* binary = expr.get_if<BinaryOp>()) return !binary->left.empty() || !binary->right.empty();
  if (const auto* loop = expr.get_if<ForExpr>()) return !loop->iterable.empty() || !loop->body.empty();
  if (const auto* call = expr.get_if<Call>()) return !call->args.empty() || !call->kwargs.empty();
  return false;
}

// Moves the sub-trees of `expr` to `out`, leaving it owning only moved-from nodes.
void move_children(Expr& expr, std::vector<Expr>& out) {
  if (auto* binary = expr.get_if<BinaryOp>()) {
    if (!binary->left.empty()) out.push_back(std::move(*binary->left));
    if (!binary->right.empty()) out.push_back(std::move(*binary->right));
  } else if (auto* loop = expr.get_if<ForExpr>()) {
    if (!loop->iterable.empty()) out.push_back(std::move(*loop->iterable));
    if (!loop->body.empty()) out.push_back(std::move(*loop->body));
  } else if (auto* call = expr.get_if<Call>()) {
    for (Expr& arg : call->args) out.push_back(std::move(arg));
    for (KeywordArg& kwarg : call->kwargs) out.push_back(std::move(kwarg.value));
  }
}

}  // namespace

void release_tree(std::unique_ptr<Expr>& root) noexcept {
  if (root == nullptr || !owns_children(*root)) {
    root.reset();
    return;
  }
  try {
    std::vector<Expr> pending;
    pending.push_back(std::move(*root));
    root.reset();
    while (!pending.empty()) {
      Expr node = std::move(pending.back());
      pending.pop_back();
      move_children(node, pending);
    }  // each node goes once its children have moved out, so its release does not recurse
  } catch (...) {
    // No memory for the list: what is left is released the recursive way.
  }
  root.reset();
}

Expr number(double value) { return Expr{QuantityLiteral{value, std::nullopt, std::nullopt, std::nullopt, false}}; }

Expr identifier(std::string name) { return Expr{Identifier{std::move(name)}}; }

Expr binary(BinOp op, Expr left, Expr right) { return Expr{BinaryOp{op, std::move(left), std::move(right), false}}; }

Expr negation(Expr operand) { return Expr{BinaryOp{BinOp::Mul, number(-1.0), std::move(operand), true}}; }

Expr call(std::string name, std::vector<Expr> args) { return Expr{Call{std::move(name), std::move(args), {}}}; }

}  // namespace korvane::script::ast
