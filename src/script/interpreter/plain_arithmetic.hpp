// Arithmetic of plain numbers: Numbers, and exact quantities in the plain dimensionless
// unit (a plain literal's value among them). Such operands need neither unit work nor
// propagation, so their arithmetic is worked on the numbers alone, with the results,
// checks and messages of the general rules (binary_ops.cpp).
#pragma once

#include <optional>

#include "script/interpreter/value.hpp"

namespace korvane::script {

// The number a plain operand stands for, in `number`; false for any other value.
inline bool plain_operand(const KvnValue& value, double& number) {
  if (value.is(ValueKind::Number)) {
    number = value.as_number();
    return true;
  }
  if (!value.is(ValueKind::Quantity)) return false;
  static const RationalUnit* const dimensionless = &*SharedUnit();
  const Quantity& quantity = value.as_quantity();
  if (&quantity.unit() != dimensionless || !quantity.value().is_exact()) return false;
  number = quantity.mean();
  return true;
}

// a op b for two plain operands of which one at least is a Quantity: the exact
// dimensionless quantity that quantity arithmetic gives, or its refusal; no value for
// an operator that is not arithmetic.
std::optional<Result<KvnValue>> plain_quantity_arithmetic(ast::BinOp op, double a, double b);

class Environment;

// The value of `expr`, evaluated in `env` one level below the caller's, when it is an
// arithmetic operation on two plain quantities at hand (plain literals, names bound to
// them): what the general rules give, worked on the numbers, without an evaluation level
// of its own; its level and its operands' pass their checks as they would evaluated. No
// value for any other expression, or where a check would fail (expressions.cpp).
std::optional<Result<KvnValue>> plain_operation_in_place(const ast::Expr& expr, const Environment& env);

}  // namespace korvane::script
