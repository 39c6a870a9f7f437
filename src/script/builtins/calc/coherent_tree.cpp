/*
 * Turns a script expression into the symbolic engine's tree, with every value a plain number of
 * its coherent unit. CoherentTree walks the syntax tree from of(), which sends names to named(),
 * calls to function() and binary operators to the engine's node builders. Any construct it cannot
 * read yields nothing, and a nothing anywhere makes the whole result nothing. The variable, the
 * point `at` and the globals are fixed at construction and only read; `at` is used only by abs,
 * whose branch depends on its argument's sign there.
 */
#include "script/builtins/calc/coherent_tree.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "core/fault.hpp"
#include "script/interpreter/environment.hpp"
#include "script/interpreter/unit_text.hpp"
#include "script/interpreter/value.hpp"
#include "script/symbolic/taylor.hpp"

namespace korvane::script {

namespace {

using symbolic::Node;
using symbolic::NodeKind;

// The orders read to find the side an argument of abs leaves 0 to.
constexpr std::uint64_t kSideOrders = 8;

// `value` of `unit` as a number of the coherent unit; nothing for a unit with an offset.
std::optional<Node> coherent_number(double value, const RationalUnit& unit) {
  // The scale must be positive and finite, and a unit with an offset (degC) is refused because its
  // numbers are not sizes: 3 of a unit with scale 1000 gives 3000.
  if (unit.offset() != 0.0 || !(unit.scale() > 0.0) || !std::isfinite(unit.scale())) return std::nullopt;
  const double coherent = value * unit.scale();
  // The product can overflow (1e300 of a unit scaled 1e10 gives infinity), which also yields
  // nothing.
  if (!std::isfinite(coherent)) return std::nullopt;
  return Node::number(coherent);
}

std::optional<Node> coherent_number(double value, std::string_view unit_text) {
  const std::string_view text = strip_unit_comment(unit_text);
  // A unit text that is empty once stripped leaves the value as a bare number.
  if (text.empty()) return Node::number(value);
  Result<RationalUnit> unit = resolve_unit_text(text);
  if (!unit) return std::nullopt;
  return coherent_number(value, *unit);
}

class CoherentTree {
 public:
  CoherentTree(std::string_view variable, double at, const Environment& globals)
      : variable_(variable), at_(at), globals_(globals) {}

  std::optional<Node> of(const ast::Expr& expr, std::size_t depth) const {
    // The bound matches the parser's own, so passing it is an internal fault rather than a script
    // error.
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (const auto* name = expr.get_if<ast::Identifier>()) return named(name->name);
    if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) {
      // A literal in any uncertainty form has no single number to put in the tree.
      if (literal->uncertainty || literal->minus_uncertainty || literal->sigma_bound) return std::nullopt;
      if (!std::isfinite(literal->value)) return std::nullopt;
      if (!literal->unit) return Node::number(literal->value);
      return coherent_number(literal->value, *literal->unit);
    }
    // A string literal is read as a unit, one of it: with scale 1000, 1000.
    if (const auto* unit = expr.get_if<ast::StringLit>()) return coherent_number(1.0, unit->text);
    if (const auto* call = expr.get_if<ast::Call>()) return function(*call, depth);
    const auto* op = expr.get_if<ast::BinaryOp>();
    // A binary operation marked group_before_unit is refused, as is any node kind not handled
    // above.
    if (op == nullptr || op->group_before_unit) return std::nullopt;
    std::optional<Node> left = of(*op->left, depth + 1);
    if (!left) return std::nullopt;
    std::optional<Node> right = of(*op->right, depth + 1);
    if (!right) return std::nullopt;
    switch (op->op) {
      case ast::BinOp::Add: return Node::add({std::move(*left), std::move(*right)});
      case ast::BinOp::Sub: return Node::sub(std::move(*left), std::move(*right));
      case ast::BinOp::Mul: return Node::mul({std::move(*left), std::move(*right)});
      case ast::BinOp::Div: return Node::div(std::move(*left), std::move(*right));
      case ast::BinOp::Pow: return Node::pow(std::move(*left), std::move(*right));
      default: return std::nullopt;
    }
  }

 private:
  std::optional<Node> named(const std::string& name) const {
    // The variable stays a symbol even where the globals also bind its name.
    if (name == variable_) return Node::symbol(name);
    const KvnValue* bound = globals_.find(name);
    if (bound == nullptr) {
      // pi and e become the engine's constants only when no global binds those names.
      if (name == "pi" || name == "e") return Node::symbol(name);
      return std::nullopt;
    }
    if (bound->is(ValueKind::Number)) {
      if (!std::isfinite(bound->as_number())) return std::nullopt;
      return Node::number(bound->as_number());
    }
    if (!bound->is(ValueKind::Quantity)) return std::nullopt;
    const Quantity& quantity = bound->as_quantity();
    // A quantity with an uncertainty, or with a mean that is not finite, has no single number.
    if (!quantity.value().is_exact() || !std::isfinite(quantity.mean())) return std::nullopt;
    return coherent_number(quantity.mean(), quantity.unit());
  }

  std::optional<Node> function(const ast::Call& call, std::size_t depth) const {
    // Exactly one positional argument and no keyword arguments; anything else is refused.
    if (call.args.size() != 1 || !call.kwargs.empty()) return std::nullopt;
    std::optional<Node> argument = of(call.args.front(), depth + 1);
    if (!argument) return std::nullopt;
    const std::string& name = call.name;
    static constexpr std::pair<std::string_view, NodeKind> kShared[] = {
        {"sin", NodeKind::Sin}, {"cos", NodeKind::Cos}, {"tan", NodeKind::Tan},
        {"exp", NodeKind::Exp}, {"ln", NodeKind::Ln},   {"sqrt", NodeKind::Sqrt}};
    for (const auto& [word, kind] : kShared) {
      if (name == word) return Node::function(kind, std::move(*argument));
    }
    // log is taken as base 10, written as ln(a)/ln(10).
    if (name == "log") {
      return Node::div(Node::function(NodeKind::Ln, std::move(*argument)),
                       Node::function(NodeKind::Ln, Node::number(10.0)));
    }
    if (name == "abs") return absolute(std::move(*argument));
    return std::nullopt;
  }

  // |a| just above the point: a where a is positive there, -a where negative.
  std::optional<Node> absolute(Node argument) const {
    // With an infinite point there is no place at which to read the argument's sign.
    if (!std::isfinite(at_)) return std::nullopt;
    const std::pair<std::string, double> at[] = {{std::string(variable_), at_}};
    const std::optional<double> value = symbolic::numeric_value(argument, at);
    if (!value || std::isnan(*value)) return std::nullopt;
    double side = *value;
    // Where the argument is 0 at the point, the first nonzero Taylor coefficient of order 1 or
    // higher gives its sign just above: abs(-x^3) at 0 has coefficients 0, 0, 0, -1, so it becomes
    // -1 * (-x^3).
    if (side == 0.0) {
      const std::optional<symbolic::TaylorCoefficients> series = symbolic::taylor_coefficients(
          argument, variable_, at_, kSideOrders, symbolic::FunctionValues::kNumbers);
      if (!series) return std::nullopt;
      // The loop stops at the first nonzero coefficient; if all of them up to kSideOrders are 0,
      // side stays 0 and the result is nothing.
      for (std::size_t k = 1; k < series->values.size() && side == 0.0; ++k) {
        if (!std::isfinite(series->values[k])) return std::nullopt;
        side = series->values[k];
      }
    }
    if (side > 0.0) return argument;
    if (side < 0.0) return Node::mul({Node::number(-1.0), std::move(argument)});
    return std::nullopt;
  }

  // A view only: the caller's text must outlive the object, which coherent_tree uses within a
  // single call.
  std::string_view variable_;
  double at_;
  const Environment& globals_;
};

}  // namespace

std::optional<symbolic::Node> coherent_tree(const ast::Expr& expr, std::string_view variable, double at,
                                            const Environment& globals) {
  return CoherentTree(variable, at, globals).of(expr, 0);
}

}  // namespace korvane::script
