// Two-operand operations on evaluated values: number arithmetic, quantity arithmetic
// (a Number beside a Quantity taken as the exact dimensionless quantity), and the
// refusal of every other pairing.
#include <cmath>
#include <fmt/format.h>

#include "core/text/number_text.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {

namespace {

KorvaneError invalid_operands() { return KorvaneError::generic("Invalid operand types for binary operation"); }

// Number op Number gives a Number.
Result<KvnValue> number_arithmetic(ast::BinOp op, double a, double b) {
  switch (op) {
    case ast::BinOp::Add: return KvnValue::number(a + b);
    case ast::BinOp::Sub: return KvnValue::number(a - b);
    case ast::BinOp::Mul: return KvnValue::number(a * b);
    case ast::BinOp::Div:
      if (b == 0.0) return std::unexpected(KorvaneError::generic("Division by zero"));
      return KvnValue::number(a / b);
    case ast::BinOp::Pow:
      if (a < 0.0 && b - std::trunc(b) != 0.0) {
        return std::unexpected(error::DomainError{
            fmt::format("{}^{} cannot be computed for a negative base with a non-integer exponent",
                        text::plain_number_text(a), text::plain_number_text(b))});
      }
      return KvnValue::number(std::pow(a, b));
    default:
      return std::unexpected(invalid_operands());
  }
}

bool is_plain_dimensionless(const RationalUnit& unit) {
  return unit.id() == 0 && unit.scale() == 1.0 && unit.offset() == 0.0;
}

bool is_exact(const Quantity& q) {
  const auto* gaussian = std::get_if<GaussianBackend>(&q.value().variant());
  return gaussian != nullptr && gaussian->lineage().is_exact();
}

// Quantity op Quantity gives a Quantity; the exponent of a power must be a
// dimensionless constant.
Result<KvnValue> quantity_arithmetic(ast::BinOp op, const Quantity& a, const Quantity& b) {
  // The sum or difference of two exact quantities of one (non-affine) unit is the exact
  // quantity of the sum in that unit, as Quantity::add would make it, without the
  // propagation machinery.
  if ((op == ast::BinOp::Add || op == ast::BinOp::Sub) && same_unit(a.unit(), b.unit()) && !is_affine(a.unit()) &&
      is_exact(a) && is_exact(b)) {
    const double mean = op == ast::BinOp::Add ? a.mean() + b.mean() : a.mean() - b.mean();
    return KvnValue::quantity(UncertaintyValue::exact(mean), a.unit());
  }
  Result<Quantity> result = [&]() -> Result<Quantity> {
    switch (op) {
      case ast::BinOp::Add: return a.add(b);
      case ast::BinOp::Sub: return a.sub(b);
      case ast::BinOp::Mul: return a.mul(b);
      case ast::BinOp::Div: return a.div(b);
      case ast::BinOp::Pow:
        if (!is_plain_dimensionless(b.unit()) || b.std_dev() != 0.0) {
          return std::unexpected(KorvaneError::generic("Exponent must be a dimensionless constant"));
        }
        return a.pow(b.mean());
      default:
        return std::unexpected(invalid_operands());
    }
  }();
  if (!result) return std::unexpected(std::move(result).error());
  return KvnValue::quantity(std::move(*result));
}

Quantity exact_dimensionless(double value) { return Quantity(UncertaintyValue::exact(value), RationalUnit()); }

}  // namespace

Result<KvnValue> KvnInterpreter::binary_op(ast::BinOp op, const KvnValue& left, const KvnValue& right) {
  const ValueKind l = left.kind();
  const ValueKind r = right.kind();
  if (l == ValueKind::Number && r == ValueKind::Number) return number_arithmetic(op, left.as_number(), right.as_number());
  if (l == ValueKind::Quantity && r == ValueKind::Quantity) {
    return quantity_arithmetic(op, left.as_quantity(), right.as_quantity());
  }
  if (l == ValueKind::Number && r == ValueKind::Quantity) {
    return quantity_arithmetic(op, exact_dimensionless(left.as_number()), right.as_quantity());
  }
  if (l == ValueKind::Quantity && r == ValueKind::Number) {
    return quantity_arithmetic(op, left.as_quantity(), exact_dimensionless(right.as_number()));
  }
  return std::unexpected(invalid_operands());
}

}  // namespace korvane::script
