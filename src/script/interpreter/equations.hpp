// Equations in script evaluation: operands as symbolic nodes, the side-by-side algebra
// of the binary operators on equations, and the text of a String read as an equation.
// Equation calls and prime-notation calls, which evaluate, are KvnInterpreter members.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "script/ast/tree.hpp"
#include "script/interpreter/value.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::script {

// `node_op`: left op right as a symbolic node, not simplified: Add([left, right]),
// Sub(left, right), Mul([left, right]) or Div(left, right); any other code fails with
// "Pow/Convert are not supported for equation algebra yet", and so does a node that
// would pass the symbolic engine's depth or size limits (with the limit's message).
Result<symbolic::Node> node_op(ast::BinOp op, symbolic::Node left, symbolic::Node right);

// `value_to_symbolic_node`: Number(n) for a Number n or a plain dimensionless Quantity
// of mean n; Mul([Number(mean), Symbol(unit text)]) for any other Quantity (its
// uncertainty dropped; the mean scaled as `repr_number_scale` says); a String parsed symbolically. Any other kind fails with
// "Equation algebra only supports Number, String, Equation, or Quantity operands".
Result<symbolic::Node> value_to_symbolic_node(const KvnValue& value);

// The Equation a String's text reads as (one top-level "=" or "==", both sides parsing);
// nothing for any other value, and for a text that is no equation or does not parse.
std::optional<KvnValue> string_as_equation(const KvnValue& value);

// Equation op value, side by side: with an Equation on the right the sides pair up,
// otherwise the value's node joins each side. Each side simplified.
Result<KvnValue> equation_op_left(ast::BinOp op, const EquationValue& left, const KvnValue& right);
// Value op Equation: the value's node joins each side, on the left. Each side simplified.
Result<KvnValue> equation_op_right(ast::BinOp op, const KvnValue& left, const EquationValue& right);

// The side an equation call evaluates, chosen by the names it leaves unbound: the right
// side when none of its names is missing, else the left side when none of its names is;
// else the right, then the left side when every missing name of it is a unit of the
// registry (those names come back in `units`, in byte order). Otherwise fails with
// "Missing argument(s) for equation '{}': {}" and the shorter list (the right side's on
// a tie). `is_bound` tells whether the call binds a name (its keywords and the
// environment the call runs in).
struct EquationSide {
  const symbolic::Node* side;
  bool right;
  std::vector<std::string> units;
};
Result<EquationSide> choose_equation_side(std::string_view name, const EquationValue& equation,
                                          const std::function<bool(std::string_view)>& is_bound);

class KvnInterpreter;
class Environment;

// Canonical text (of a symbolic node) read as a script and its first statement evaluated
// in `env`: the value, nothing when that statement is missing or is no expression, or
// the first failure (of the parse or the evaluation).
Result<std::optional<KvnValue>> eval_canonical_text(const KvnInterpreter& interpreter, const std::string& text,
                                                    const Environment& env);

}  // namespace korvane::script
