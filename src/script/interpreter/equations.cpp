// Equations in script evaluation: the algebra of the binary operators on equations, and
// the call of an equation with named arguments, which evaluates the side whose names
// are all supplied.
#include "script/interpreter/equations.hpp"

#include <fmt/format.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/quantity/text.hpp"
#include "core/units/relations.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/parser.hpp"
#include "script/unit_registry.hpp"

namespace korvane::script {

using symbolic::Node;

Result<Node> node_op(ast::BinOp op, Node left, Node right) {
  switch (op) {
    // Each result passes through within_limits, so a node too deep or too large becomes that
    // limit's failure instead of a value.
    case ast::BinOp::Add: return symbolic::within_limits(Node::add({std::move(left), std::move(right)}));
    case ast::BinOp::Sub: return symbolic::within_limits(Node::sub(std::move(left), std::move(right)));
    case ast::BinOp::Mul: return symbolic::within_limits(Node::mul({std::move(left), std::move(right)}));
    case ast::BinOp::Div: return symbolic::within_limits(Node::div(std::move(left), std::move(right)));
    default: return std::unexpected(KorvaneError::generic("Pow/Convert are not supported for equation algebra yet"));
  }
}

Result<Node> value_to_symbolic_node(const KvnValue& value) {
  switch (value.kind()) {
    case ValueKind::Number:
      return Node::number(value.as_number());
    case ValueKind::Quantity: {
      const Quantity& quantity = value.as_quantity();
      // A unit that equals the plain rational unit adds nothing, so only the mean remains.
      if (same_unit(quantity.unit(), RationalUnit())) return Node::number(quantity.mean());
      // The number that belongs beside the unit's text, scaled where the text names no scale.
      return Node::mul({Node::number(quantity.mean() * repr_number_scale(quantity.unit())),
                        Node::symbol(quantity.unit().repr())});
    }
    case ValueKind::String:
      // A text that fails to parse symbolically gives the parser's failure.
      return symbolic::SymbolicParser::parse_str(value.as_string());
    default:
      return std::unexpected(
          KorvaneError::generic("Equation algebra only supports Number, String, Equation, or Quantity operands"));
  }
}

std::optional<KvnValue> string_as_equation(const KvnValue& value) {
  // Without an "=" there is no equation, and nothing to parse.
  if (!value.is(ValueKind::String) || value.as_string().find('=') == std::string::npos) return std::nullopt;
  // A parse failure and a text that is no equation both give nothing. A String that merely
  // contains "=" therefore stays a String.
  Result<std::optional<std::pair<Node, Node>>> sides = symbolic::SymbolicParser::parse_equation_str(value.as_string());
  if (!sides || !*sides) return std::nullopt;
  return KvnValue::equation(std::move((*sides)->first), std::move((*sides)->second));
}

namespace {

// The Equation of two new sides, each simplified (the left side is built first).
Result<KvnValue> equation_of(ast::BinOp op, const Node& a_left, const Node& b_left, const Node& a_right,
                             const Node& b_right) {
  // The left side is built first, and the first failure wins. Simplification runs only after both
  // sides exist.
  KORVANE_TRY(const Node left, node_op(op, a_left, b_left));
  KORVANE_TRY(const Node right, node_op(op, a_right, b_right));
  KORVANE_TRY(Node left_simple, symbolic::within_limits(left.simplify()));
  KORVANE_TRY(Node right_simple, symbolic::within_limits(right.simplify()));
  return KvnValue::equation(std::move(left_simple), std::move(right_simple));
}

}  // namespace

Result<KvnValue> equation_op_left(ast::BinOp op, const EquationValue& left, const KvnValue& right) {
  if (right.is(ValueKind::Equation)) {
    const EquationValue& other = right.as_equation();
    // Two equations pair side with side: (a = b) * (c = d) gives a*c = b*d.
    return equation_of(op, left.left, other.left, left.right, other.right);
  }
  KORVANE_TRY(const Node node, value_to_symbolic_node(right));
  // The same node joins both sides on the right: (x = y) - 2 gives x - 2 = y - 2.
  return equation_of(op, left.left, node, left.right, node);
}

Result<KvnValue> equation_op_right(ast::BinOp op, const KvnValue& left, const EquationValue& right) {
  KORVANE_TRY(const Node node, value_to_symbolic_node(left));
  // The value stays on the left of each side, which matters for Sub and Div: 1 - (x = y) gives 1 -
  // x = 1 - y.
  return equation_of(op, node, right.left, node, right.right);
}

Result<std::optional<KvnValue>> eval_canonical_text(const KvnInterpreter& interpreter, const std::string& text,
                                                    const Environment& env) {
  KORVANE_TRY(const ast::Program program, parse_kvn(text));
  // Only the first statement counts; any later statements in the text are not evaluated.
  if (program.statements.empty()) return std::nullopt;
  const auto* expression = program.statements.front().get_if<ast::Expression>();
  if (expression == nullptr) return std::nullopt;
  KORVANE_TRY(KvnValue value, interpreter.eval_expr(expression->expr, env));
  return std::optional(std::move(value));
}

namespace {

// The free names of `side` that `is_bound` does not bind, in byte order.
std::vector<std::string> missing_names(const Node& side, const std::function<bool(std::string_view)>& is_bound) {
  // A set removes duplicate symbols and yields them in byte order, and `missing` keeps that order.
  std::set<std::string> names;
  side.free_symbols(names);
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    if (!is_bound(name)) missing.push_back(name);
  }
  return missing;
}

bool all_units(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // A name the unit registry does not know disqualifies the whole list.
    if (!unit_registry().get_unit(name)) return false;
  }
  return true;
}

}  // namespace

Result<EquationSide> choose_equation_side(std::string_view name, const EquationValue& equation,
                                          const std::function<bool(std::string_view)>& is_bound) {
  std::vector<std::string> missing_left = missing_names(equation.left, is_bound);
  std::vector<std::string> missing_right = missing_names(equation.right, is_bound);
  // The right side is tried first at each step. For y = m*x called with m and x, the right side
  // has nothing missing and is evaluated. Called with y only, the right side misses {m, x} and the
  // left misses nothing, so the left side is chosen.
  if (missing_right.empty()) return EquationSide{&equation.right, true, {}};
  if (missing_left.empty()) return EquationSide{&equation.left, false, {}};
  // Unit names left unbound are allowed, since evaluating an unbound name the registry knows gives
  // that unit.
  if (all_units(missing_right)) return EquationSide{&equation.right, true, std::move(missing_right)};
  if (all_units(missing_left)) return EquationSide{&equation.left, false, std::move(missing_left)};
  // The comparison is strict, so on a tie the right side's list is reported. For example, left
  // missing {a} and right missing {b, c} reports "a".
  const std::vector<std::string>& shorter = missing_left.size() < missing_right.size() ? missing_left : missing_right;
  return std::unexpected(KorvaneError::generic(
      fmt::format("Missing argument(s) for equation '{}': {}", name, fmt::join(shorter, ", "))));
}

std::optional<Result<KvnValue>> KvnInterpreter::eval_equation_call(const ast::Call& call, const KvnValue& bound,
                                                                   const Environment& env) const {
  // A bound value that is neither an Equation nor a String reading as one gives nothing, so call
  // resolution moves on to its later steps.
  if (bound.is(ValueKind::Equation)) return call_equation(call, bound.as_equation(), env);
  if (!bound.is(ValueKind::String)) return std::nullopt;
  std::optional<KvnValue> equation = string_as_equation(bound);
  if (!equation) return std::nullopt;
  return call_equation(call, equation->as_equation(), env);
}

Result<KvnValue> KvnInterpreter::call_equation(const ast::Call& call, const EquationValue& equation,
                                               const Environment& env) const {
  if (!call.args.empty()) {
    return std::unexpected(KorvaneError::generic(fmt::format(
        "Calling equation '{}' requires named arguments only, e.g. {}(x=1), got positional arguments", call.name,
        call.name)));
  }
  if (call.kwargs.empty()) {
    return std::unexpected(
        KorvaneError::generic(fmt::format("Calling equation '{}' requires at least one named argument", call.name)));
  }
  // Arguments are evaluated in `env`, not in `bindings`, so one keyword's expression never sees
  // another keyword of the same call.
  Environment bindings = env;
  for (const auto& [name, arg] : call.kwargs) {
    KORVANE_TRY(KvnValue value, eval_expr(arg, env));
    bindings.bind(name, std::move(value));
  }
  // `bindings` includes everything in `env`, so a name the caller's environment binds counts as
  // supplied.
  KORVANE_TRY(const EquationSide chosen,
              choose_equation_side(call.name, equation,
                                   [&](std::string_view name) { return bindings.find(name) != nullptr; }));
  const Node* side = chosen.side;
  // The chosen side goes through its canonical text and is evaluated as a script expression with
  // the call's bindings in scope.
  KORVANE_TRY(std::optional<KvnValue> value, eval_canonical_text(*this, side->to_kvn_string(), bindings));
  // Nothing comes back when the canonical text holds no expression statement, and that case
  // becomes this failure.
  if (!value) return std::unexpected(KorvaneError::generic(fmt::format("Failed to evaluate equation '{}'", call.name)));
  return std::move(*value);
}

}  // namespace korvane::script
