// The upper expression levels: the whole expression with its conditional, ternary and
// where forms, or, and, not, ranges and formats, sums, differences and conversions,
// and comparisons. Each builder folds its rule's children from the left.
#include "script/ast/expressions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/text/unicode.hpp"
#include "core/thread/stack.hpp"
#include "core/units/relations.hpp"
#include "script/ast/build.hpp"
#include "script/ast/quantities.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/unit_registry.hpp"

namespace korvane::script::ast {
namespace build {
namespace {

using Iter = ParseNodes::iterator;

// The node after `it`; the grammar guarantees it (an operator is followed by its operand).
ParseNode operand_after(Iter& it, const Iter& end) {
  // Moves `it` onto the operand. The caller's loop increment then steps past it to the next
  // operator. An operator left without an operand means the grammar was broken, so this throws
  // instead of returning a user error.
  ++it;
  if (it == end) throw InternalFault("expression builder: an operator without its operand");
  return *it;
}

// Left fold of `operand (separator operand)*` into calls of `name`; separators are
// keyword nodes that are skipped.
template <class Operand>
Result<Built> fold_calls(const ParseNode& node, std::string_view name, Operand operand) {
  // For example, `a or b or c` builds op_or(op_or(a, b), c). Each fold adds one level of depth,
  // because call takes the larger depth of its two arguments and adds one.
  const ParseNodes children = node.children();
  Iter it = children.begin();
  if (it == children.end()) throw InternalFault("expression builder: a level without operands");
  KORVANE_TRY(Built acc, operand(*it));
  for (++it; it != children.end(); ++it) {
    const ParseNode right_node = operand_after(it, children.end());
    KORVANE_TRY(Built right, operand(right_node));
    std::vector<Built> args;
    args.push_back(std::move(acc));
    args.push_back(std::move(right));
    // Each fold's call takes the right operand's node as its place in any depth error.
    KORVANE_TRY(acc, call(std::string(name), std::move(args), right_node));
  }
  return acc;
}

// `where` bindings wrap the expression from the last binding to the first, so the
// first ends up outermost: "let"(name, value, body).
Result<Built> apply_where(Built body, const ParseNode& where) {
  // Each binding keeps its node, so a depth error while wrapping points at that binding.
  struct Binding {
    std::string name;
    Built value;
    ParseNode node;
  };
  std::vector<Binding> bindings;
  for (const ParseNode& bind : where.children()) {
    const ParseNodes parts = bind.children();
    Iter it = parts.begin();
    if (it == parts.end()) return std::unexpected(KorvaneError::generic("A `where` binding is missing its name"));
    std::string name((*it).text());
    if (++it == parts.end())
      return std::unexpected(KorvaneError::generic(fmt::format("`where {}` is missing its value", name)));
    // A binding's value is built as a base_expr, so it cannot itself carry a ternary or a `where`.
    KORVANE_TRY(Built value, base_expr(*it));
    bindings.push_back({std::move(name), std::move(value), bind});
  }
  // Walks backwards. For example, `x where a = 1, b = 2` becomes let(a, 1, let(b, 2, x)), and each
  // let adds one level of depth.
  for (auto b = bindings.rbegin(); b != bindings.rend(); ++b) {
    std::vector<Built> args;
    args.push_back(leaf(identifier(std::move(b->name))));
    args.push_back(std::move(b->value));
    args.push_back(std::move(body));
    KORVANE_TRY(body, call(std::string(reserved::let), std::move(args), b->node));
  }
  return body;
}

// `condition` is the expression already built. Both branches come from the ternary node's children
// and are built as base_expr.
Result<Built> apply_ternary(Built condition, const ParseNode& ternary) {
  const ParseNodes parts = ternary.children();
  Iter it = parts.begin();
  if (it == parts.end()) return std::unexpected(KorvaneError::generic("Ternary is missing its 'then' branch"));
  KORVANE_TRY(Built then_branch, base_expr(*it));
  if (++it == parts.end()) return std::unexpected(KorvaneError::generic("Ternary is missing its 'else' branch"));
  KORVANE_TRY(Built else_branch, base_expr(*it));
  std::vector<Built> args;
  args.push_back(std::move(condition));
  args.push_back(std::move(then_branch));
  args.push_back(std::move(else_branch));
  return call(std::string(reserved::ternary), std::move(args), ternary);
}

}  // namespace

// Each node counts as one interrupt poll, so a pending interrupt stops the build with its error.
// Only children of depth kMaxExprDepth or more are refused. A child one level below that limit
// still gives a node of depth exactly kMaxExprDepth.
Result<Built> node(Expr expr, std::size_t child_depth, const ParseNode& at) {
  // A long text's tree takes a while to build: each node is a step of the evaluation's
  // interrupt polls.
  KORVANE_CHECK(poll_engine_step());
  if (child_depth >= kMaxExprDepth) {
    return std::unexpected(KorvaneError::generic(fmt::format(
        "Parse error: expression nested deeper than {} levels at line {}, column {}", kMaxExprDepth, at.line(),
        at.column())));
  }
  return Built{std::move(expr), child_depth + 1};
}

Result<Built> binary(BinOp op, Built left, Built right, const ParseNode& at) {
  // The deeper operand decides the depth. For example, a leaf (1) and a node of depth 4 give a
  // node of depth 5.
  const std::size_t depth = std::max(left.depth, right.depth);
  return node(ast::binary(op, std::move(left.expr), std::move(right.expr)), depth, at);
}

Result<Built> value_before_unit(Built value, Built unit, const ParseNode& at, BinOp op) {
  KORVANE_TRY(Built marked, binary(op, std::move(value), std::move(unit), at));
  // binary always builds a BinaryOp, so get_if cannot return null here.
  marked.expr.get_if<BinaryOp>()->group_before_unit = true;
  return marked;
}

bool names_offset_unit(const Expr& expr) {
  const Expr* name = &expr;
  // Only one power is unwrapped, and only when the exponent is a plain literal of exactly 1 with
  // no unit or uncertainty. So `degC^2` and `degC^x` both give false.
  if (const auto* power = expr.get_if<BinaryOp>(); power != nullptr && power->op == BinOp::Pow) {
    const auto* exponent = power->right->get_if<QuantityLiteral>();
    if (exponent == nullptr || exponent->value != 1.0 || exponent->unit || exponent->uncertainty) return false;
    name = &*power->left;
  }
  const auto* identifier = name->get_if<Identifier>();
  if (identifier == nullptr) return false;
  // The unit is looked up in the current unit_registry while the tree is built, so the answer
  // depends on what the registry holds at that moment.
  const std::optional<RationalUnit> unit = unit_registry().get_unit(identifier->name);
  return unit && is_affine(*unit);
}

Result<Built> negation(Built operand, const ParseNode& at) {
  const std::size_t depth = operand.depth;  // at least the literal -1's
  return node(ast::negation(std::move(operand.expr)), depth, at);
}

Result<Built> call(std::string name, Arguments arguments, const ParseNode& at) {
  // Positional and keyword arguments both count toward the depth. A call with no arguments starts
  // from 0 and so gets depth 1, like a leaf.
  std::size_t depth = 0;
  Call result{std::move(name), {}, {}};
  result.args.reserve(arguments.args.size());
  for (Built& arg : arguments.args) {
    depth = std::max(depth, arg.depth);
    result.args.push_back(std::move(arg.expr));
  }
  for (auto& [key, value] : arguments.kwargs) {
    depth = std::max(depth, value.depth);
    result.kwargs.push_back(KeywordArg{std::move(key), std::move(value.expr)});
  }
  return node(Expr{std::move(result)}, depth, at);
}

Result<void> check_stack(std::size_t line, std::size_t column) {
  // The stack margin is checked first, so the check costs nothing when enough stack is left.
  if (thread::stack_left()) return {};
  return std::unexpected(KorvaneError::generic(
      fmt::format("Parse error: nesting too deep for the parser's stack at line {}, column {}", line, column)));
}

KorvaneError unexpected(std::string_view message_start, const ParseNode& node) {
  // The message is `message_start` followed directly by the rule name, with no separator, so
  // callers end their text with ": ".
  return KorvaneError::generic(fmt::format("{}{}", message_start, rule_name(node.rule())));
}

// expr = { ( _is_if ~ if_expr | or_expr ~ ( _is_ternary ~ ternary_op )? ) ~ ( _is_where ~ where_expr )? }
Result<Built> expr(const ParseNode& node) {
  // The stack is checked on every entry, because expr is where deep nesting comes back into the
  // builders.
  KORVANE_CHECK(check_stack(node));
  const ParseNodes children = node.children();
  Iter it = children.begin();
  if (it == children.end()) throw InternalFault("parse_expr: an expression without its body");
  Built acc;
  // The first child is either a whole conditional or an or-chain.
  if ((*it).rule() == Rule::if_expr) {
    KORVANE_TRY(acc, if_expr(*it));
  } else {
    // or_expr = { and_expr ~ ( _nl ~ _or_kw ~ _nl ~ and_expr )* }
    KORVANE_TRY(acc, fold_calls(*it, reserved::op_or, and_expr));
  }
  // What follows the body is applied in the order it appears. In the grammar, a ternary comes
  // before `where`, so `where` wraps the ternary: let(x, 1, ternary(a, b, c)).
  for (++it; it != children.end(); ++it) {
    const ParseNode part = *it;
    if (part.rule() == Rule::ternary_op) {
      KORVANE_TRY(acc, apply_ternary(std::move(acc), part));
    } else if (part.rule() == Rule::where_expr) {
      KORVANE_TRY(acc, apply_where(std::move(acc), part));
    } else {
      return std::unexpected(unexpected("Unexpected rule after an expression: ", part));
    }
  }
  return acc;
}

// if_expr = { "if" ~ _nl ~ expr ~ _nl ~ "then" ~ _nl ~ expr ~ _nl ~ "else" ~ _nl ~ expr }
Result<Built> if_expr(const ParseNode& node) {
  // The `if`, `then` and `else` words give no children here, so each child is one of the three
  // expressions. Any other count is an internal fault.
  std::vector<Built> args;
  for (const ParseNode& part : node.children()) {
    KORVANE_TRY(Built built, expr(part));
    args.push_back(std::move(built));
  }
  if (args.size() != 3) throw InternalFault("parse_if_expr: a conditional without its three parts");
  return call(std::string(reserved::if_then_else), std::move(args), node);
}

// and_expr = { not_expr ~ ( _nl ~ _and_kw ~ _nl ~ not_expr )* }
Result<Built> and_expr(const ParseNode& node) { return fold_calls(node, reserved::op_and, not_expr); }

// not_expr = { _not_kw* ~ base_expr }
Result<Built> not_expr(const ParseNode& node) {
  // Counts the leading `not`s and then wraps the operand once per `not`, innermost first. For
  // example, `not not x` becomes op_not(op_not(x)), two levels above x, both placed at the whole
  // node.
  std::size_t negations = 0;
  for (const ParseNode& part : node.children()) {
    if (part.rule() == Rule::_not_kw) {
      ++negations;
      continue;
    }
    KORVANE_TRY(Built acc, base_expr(part));
    for (; negations > 0; --negations) {
      std::vector<Built> args;
      args.push_back(std::move(acc));
      KORVANE_TRY(acc, call(std::string(reserved::op_not), std::move(args), node));
    }
    return acc;
  }
  // Reached only when the node holds no operand, for example only `not` keywords.
  throw InternalFault("parse_not_expr: a negation without its operand");
}

// base_expr = { conv_expr ~ ( _is_range ~ op_range ~ conv_expr )? ~ ( _is_format ~ op_format )? }
Result<Built> base_expr(const ParseNode& node) {
  const ParseNodes children = node.children();
  Iter it = children.begin();
  if (it == children.end()) throw InternalFault("parse_base_expr: no operand");
  KORVANE_TRY(Built acc, conv_expr(*it));
  for (++it; it != children.end(); ++it) {
    const ParseNode op = *it;
    // A range becomes a Range BinaryOp. A format then wraps whatever was built so far, range
    // included.
    if (op.rule() == Rule::op_range) {
      KORVANE_TRY(Built right, conv_expr(operand_after(it, children.end())));
      KORVANE_TRY(acc, binary(BinOp::Range, std::move(acc), std::move(right), op));
    } else if (op.rule() == Rule::op_format) {
      const ParseNodes spec = op.children();
      // A format with no spec child passes an identifier with empty text as its second argument.
      std::string text = spec.empty() ? std::string() : std::string((*spec.begin()).text());
      std::vector<Built> args;
      args.push_back(std::move(acc));
      args.push_back(leaf(identifier(std::move(text))));
      KORVANE_TRY(acc, call(std::string(reserved::format), std::move(args), op));
    } else {
      return std::unexpected(unexpected("Unexpected op in base_expr: ", op));
    }
  }
  return acc;
}

// conv_expr = { comp_expr ~ ( _is_add_sub ~ ( op_add | op_sub ) ~ comp_expr | _is_convert ~ op_convert ~ unit_expr )* }
Result<Built> conv_expr(const ParseNode& node) {
  const ParseNodes children = node.children();
  Iter it = children.begin();
  if (it == children.end()) throw InternalFault("parse_conv_expr: no operand");
  KORVANE_TRY(Built acc, comp_expr(*it));
  for (++it; it != children.end(); ++it) {
    const ParseNode op = *it;
    if (op.rule() == Rule::op_add || op.rule() == Rule::op_sub) {
      KORVANE_TRY(Built right, comp_expr(operand_after(it, children.end())));
      // Additions, subtractions and conversions fold together from the left, so a conversion after
      // `a + b` applies to the sum.
      const BinOp bin_op = op.rule() == Rule::op_add ? BinOp::Add : BinOp::Sub;
      KORVANE_TRY(acc, binary(bin_op, std::move(acc), std::move(right), op));
    } else if (op.rule() == Rule::op_convert) {
      // The conversion target is not built as a tree. Its whole text, after without_comment,
      // becomes one identifier, so `km/h` is a single name "km/h".
      const ParseNode target = operand_after(it, children.end());
      Built unit = leaf(identifier(std::string(without_comment(target.text()))));
      KORVANE_TRY(acc, binary(BinOp::Convert, std::move(acc), std::move(unit), op));
    } else {
      return std::unexpected(unexpected("Unexpected op in conv_expr: ", op));
    }
  }
  return acc;
}

// comp_expr = { term ~ ( _is_compare ~ op_compare ~ term )* }
Result<Built> comp_expr(const ParseNode& node) {
  const ParseNodes children = node.children();
  Iter it = children.begin();
  if (it == children.end()) throw InternalFault("parse_comp_expr: no operand");
  KORVANE_TRY(Built acc, term(*it));
  for (++it; it != children.end(); ++it) {
    const ParseNode op = *it;
    KORVANE_TRY(Built right, term(operand_after(it, children.end())));
    std::vector<Built> args;
    args.push_back(std::move(acc));
    args.push_back(std::move(right));
    // The called name is made from the operator's text. For example, `<` calls "op_<", and `a < b
    // < c` folds to op_<(op_<(a, b), c).
    KORVANE_TRY(acc, call(fmt::format("op_{}", op.text()), std::move(args), op));
  }
  return acc;
}

// for_expr = { _for_kw ~ _nl ~ identifier ~ _nl ~ "in" ~ _nl ~ expr ~ _nl ~ "{" ~ _nl ~ expr ~ _nl ~ "}" }
Result<Built> for_expr(const ParseNode& node) {
  std::vector<ParseNode> parts = node.children().to_vector();
  // The `for` keyword may or may not appear as a child, so it is dropped when present. That leaves
  // the loop variable, the iterable and the body.
  if (!parts.empty() && parts.front().rule() == Rule::_for_kw) parts.erase(parts.begin());
  if (parts.size() != 3) throw InternalFault("parse_for_expr: a for-expression without its three parts");
  KORVANE_TRY(Built iterable, expr(parts[1]));
  KORVANE_TRY(Built body, expr(parts[2]));
  // The loop variable is only a name, so only the iterable and the body count toward the depth.
  const std::size_t depth = std::max(iterable.depth, body.depth);
  return build::node(Expr{ForExpr{std::string(parts[0].text()), std::move(iterable.expr), std::move(body.expr)}},
                     depth, node);
}

}  // namespace build

// The public entry points drop the depth, which matters only while building.
Result<Expr> parse_expr(const ParseNode& node) { return build::unwrap(build::expr(node)); }
Result<Expr> parse_if_expr(const ParseNode& node) { return build::unwrap(build::if_expr(node)); }
Result<Expr> parse_and_expr(const ParseNode& node) { return build::unwrap(build::and_expr(node)); }
Result<Expr> parse_not_expr(const ParseNode& node) { return build::unwrap(build::not_expr(node)); }
Result<Expr> parse_base_expr(const ParseNode& node) { return build::unwrap(build::base_expr(node)); }
Result<Expr> parse_conv_expr(const ParseNode& node) { return build::unwrap(build::conv_expr(node)); }
Result<Expr> parse_comp_expr(const ParseNode& node) { return build::unwrap(build::comp_expr(node)); }
Result<Expr> parse_for_expr(const ParseNode& node) { return build::unwrap(build::for_expr(node)); }

}  // namespace korvane::script::ast
