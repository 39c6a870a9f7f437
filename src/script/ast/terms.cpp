// The tight end of an expression: products and quotients (written or implicit, two
// bare names side by side refused), factors with unary minus and one power, the
// primaries, vectors, and function and method calls.
#include <fmt/format.h>

#include "script/ast/build.hpp"
#include "script/ast/expressions.hpp"
#include "script/ast/quantities.hpp"

namespace korvane::script::ast {
namespace build {
namespace {

using Iter = ParseNodes::iterator;

const std::string* bare_name(const Built& built) {
  const auto* id = built.expr.get_if<Identifier>();
  return id != nullptr ? &id->name : nullptr;
}

KorvaneError missing_operator(const ParseNode& at, std::string_view first, std::string_view second) {
  return KorvaneError::generic(fmt::format(
      "--> {0}:{1}\nMissing operator between '{2}' and '{3}': KorvaneScript does not read two bare names side by "
      "side as a product. Write `{2} * {3}` if you meant to multiply them, or add whatever operator belongs between "
      "them.",
      at.line(), at.column(), first, second));
}

// call_arg = { identifier ~ ( "=" | ":" ) ~ expr | expr }
Result<void> add_argument(const ParseNode& call_arg, Arguments& out) {
  const ParseNodes parts = call_arg.children();
  Iter it = parts.begin();
  if (it == parts.end()) throw InternalFault("call argument without an expression");
  const ParseNode first = *it;
  if (first.rule() == Rule::identifier && ++it != parts.end()) {
    KORVANE_TRY(Built value, expr(*it));
    out.kwargs.emplace_back(std::string(first.text()), std::move(value));
  } else {
    KORVANE_TRY(Built value, expr(first));
    out.args.push_back(std::move(value));
  }
  return {};
}

// vector_literal = { "[" ~ ( expr ~ ( "," ~ expr )* )? ~ "]"
//                    ~ ( _no_nl ~ ( _is_unit_start | _is_group_power ) ~ unit_expr )? }
Result<Built> vector_literal(const ParseNode& node) {
  std::vector<Built> elements;
  std::optional<std::string> unit;
  for (const ParseNode& part : node.children()) {
    if (part.rule() == Rule::unit_expr) {
      unit = std::string(without_comment(part.text()));
    } else {
      KORVANE_TRY(Built element, expr(part));
      elements.push_back(std::move(element));
    }
  }
  KORVANE_TRY(Built vector, call(std::string(reserved::vector), std::move(elements), node));
  if (!unit) return vector;
  // The vector before a unit reads as `(vector) unit`: each element followed by the unit.
  return value_before_unit(std::move(vector), leaf(identifier(std::move(*unit))), node);
}

// `acc` followed by the unit `unit` written with no operator between. The value before
// the unit is the last factor, as a literal's number is: `2 * f(x) degC` is 2 times
// `f(x) degC`, as `2 * 20 degC` is 2 times `20 degC`.
Result<Built> followed_by_unit(Built acc, bool acc_is_product, Built unit, const ParseNode& at) {
  auto* product = acc_is_product ? acc.expr.get_if<BinaryOp>() : nullptr;
  if (product == nullptr || product->negation || product->group_before_unit ||
      (product->op != BinOp::Mul && product->op != BinOp::Div)) {
    return value_before_unit(std::move(acc), std::move(unit), at);
  }
  const BinOp op = product->op;
  Built left{std::move(*product->left), acc.depth};
  Built last{std::move(*product->right), acc.depth};
  KORVANE_TRY(Built marked, value_before_unit(std::move(last), std::move(unit), at));
  return binary(op, std::move(left), std::move(marked), at);
}

std::string_view without_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

}  // namespace

// term = { factor ~ ( _is_mul_div ~ ( op_mul | op_div ) ~ factor | _is_implicit_mul ~ factor )* }
Result<Built> term(const ParseNode& node) {
  const ParseNodes children = node.children();
  Iter it = children.begin();
  if (it == children.end()) throw InternalFault("parse_term: no factor");
  KORVANE_TRY(Built acc, factor(*it));
  std::optional<std::string> last_name;
  if (const std::string* name = bare_name(acc)) last_name = *name;
  bool acc_is_product = false;  // whether `acc` is the product or quotient this loop made
  for (++it; it != children.end(); ++it) {
    const ParseNode part = *it;
    Built right;
    BinOp op = BinOp::Mul;
    bool implicit = false;
    if (part.rule() == Rule::factor) {
      KORVANE_TRY(right, factor(part));
      const std::string* name = bare_name(right);
      if (name != nullptr && last_name) return std::unexpected(missing_operator(part, *last_name, *name));
      implicit = true;
    } else if (part.rule() == Rule::op_mul || part.rule() == Rule::op_div) {
      op = part.rule() == Rule::op_mul ? BinOp::Mul : BinOp::Div;
      if (++it == children.end()) throw InternalFault("parse_term: an operator without its factor");
      KORVANE_TRY(right, factor(*it));
    } else {
      return std::unexpected(unexpected("Unexpected rule in term: ", part));
    }
    const std::string* name = bare_name(right);
    last_name = name != nullptr ? std::optional<std::string>(*name) : std::nullopt;
    // A unit with an offset written after a value takes the value as a number of it; one
    // divided into a value is the unit of its differences.
    if (implicit && names_offset_unit(right.expr)) {
      KORVANE_TRY(acc, followed_by_unit(std::move(acc), acc_is_product, std::move(right), part));
    } else if (op == BinOp::Div && name != nullptr && names_offset_unit(right.expr)) {
      KORVANE_TRY(acc, value_before_unit(std::move(acc), std::move(right), part, BinOp::Div));
    } else {
      KORVANE_TRY(acc, binary(op, std::move(acc), std::move(right), part));
    }
    acc_is_product = true;
  }
  return acc;
}

// factor = { ( _is_minus ~ op_sub )? ~ primary ~ ( _is_pow ~ op_pow ~ primary )? }
Result<Built> factor(const ParseNode& node) {
  const ParseNodes children = node.children();
  Iter it = children.begin();
  if (it == children.end()) throw InternalFault("parse_factor: no primary");
  const bool negated = (*it).rule() == Rule::op_sub;
  if (negated && ++it == children.end()) throw InternalFault("parse_factor: a minus without its primary");
  const ParseNode base = *it;
  KORVANE_TRY(Built acc, primary(base));
  if (++it != children.end() && (*it).rule() == Rule::op_pow) {
    const ParseNode op = *it;
    if (++it == children.end()) throw InternalFault("parse_factor: a power without its exponent");
    if (base.rule() == Rule::quantity || base.rule() == Rule::vector_literal) {
      KORVANE_CHECK(check_power_after_unit(base, *it));
    }
    KORVANE_TRY(Built exponent, primary(*it));
    KORVANE_TRY(acc, binary(BinOp::Pow, std::move(acc), std::move(exponent), op));
  }
  if (negated) return negation(std::move(acc), node);
  return acc;
}

// The primary alternatives, by the rule of the node that matched.
Result<Built> primary(const ParseNode& node) {
  switch (node.rule()) {
    case Rule::identifier:
      return leaf(identifier(std::string(node.text())));
    case Rule::quantity:
      return quantity(node);
    case Rule::string_lit:
      return leaf(Expr{StringLit{std::string(without_quotes(node.text()))}});
    case Rule::bool_lit:
      return leaf(Expr{BoolLit{node.text() == "True"}});
    case Rule::vector_literal:
      return vector_literal(node);
    case Rule::function_call:
      return function_call(node);
    case Rule::method_call:
      return method_call(node);
    case Rule::for_expr:
      return for_expr(node);
    case Rule::expr:
      return expr(node);
    default:
      return std::unexpected(unexpected("Unexpected rule in factor: ", node));
  }
}

// function_call = { _is_func_call ~ identifier ~ "(" ~ ( call_arg ~ ( "," ~ call_arg )* )? ~ ")" }
Result<Built> function_call(const ParseNode& node) {
  std::string name;
  Arguments arguments;
  for (const ParseNode& part : node.children()) {
    if (part.rule() == Rule::identifier) {
      name = std::string(part.text());
    } else if (part.rule() == Rule::call_arg) {
      KORVANE_CHECK(add_argument(part, arguments));
    }
  }
  return call(std::move(name), std::move(arguments), node);
}

// method_call = { primary_base ~ ( _has_dot ~ identifier ~ "(" ~ ( call_arg ~ ( "," ~ call_arg )* )? ~ ")" )+ }
// Each link is a call of the method with what came before as its first argument.
Result<Built> method_call(const ParseNode& node) {
  const ParseNodes children = node.children();
  Iter it = children.begin();
  if (it == children.end()) throw InternalFault("parse_method_call: no receiver");
  KORVANE_TRY(Built acc, primary(*it));
  ++it;
  while (it != children.end()) {
    const ParseNode method = *it;
    Arguments arguments;
    arguments.args.push_back(std::move(acc));
    for (++it; it != children.end() && (*it).rule() == Rule::call_arg; ++it) {
      KORVANE_CHECK(add_argument(*it, arguments));
    }
    KORVANE_TRY(acc, call(std::string(method.text()), std::move(arguments), method));
  }
  return acc;
}

}  // namespace build

Result<Expr> parse_term(const ParseNode& node) { return build::unwrap(build::term(node)); }
Result<Expr> parse_factor(const ParseNode& node) { return build::unwrap(build::factor(node)); }
Result<Expr> parse_method_call(const ParseNode& node) { return build::unwrap(build::method_call(node)); }
Result<Expr> parse_function_call(const ParseNode& node) { return build::unwrap(build::function_call(node)); }

}  // namespace korvane::script::ast
