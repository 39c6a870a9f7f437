// Unit inference: the unit of an expression from the units its Quantity nodes carry,
// with sums and equations checked for like units and function arguments for being
// dimensionless.
#include <fmt/format.h>

#include "core/text/number_text.hpp"
#include "core/units/fraction.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic {
namespace {

using MaybeUnit = std::optional<RationalUnit>;

KorvaneError mismatch(std::string_view op, const RationalUnit& first, const RationalUnit& second) {
  return error::IncompatibleDimensions{op, first.repr(), second.repr()};
}

// The terms in order; unknown ones skipped; every known unit must match the first.
Result<MaybeUnit> infer_sum(std::span<const Node> terms) {
  MaybeUnit reference;
  for (const Node& term : terms) {
    KORVANE_TRY(MaybeUnit unit, term.infer_unit());
    if (!unit) continue;
    if (!reference)
      reference = std::move(unit);
    else if (!(*unit == *reference))
      return std::unexpected(mismatch("Add", *reference, *unit));
  }
  return reference;
}

Result<MaybeUnit> infer_product(std::span<const Node> factors) {
  MaybeUnit product;
  for (const Node& factor : factors) {
    KORVANE_TRY(MaybeUnit unit, factor.infer_unit());
    if (!unit) continue;
    if (!product) {
      product = std::move(unit);
    } else {
      KORVANE_TRY(RationalUnit next, exact_product(*product, *unit));
      product = std::move(next);
    }
  }
  return product;
}

Result<MaybeUnit> infer_quotient(const Node& node) {
  KORVANE_TRY(MaybeUnit numerator, node.left().infer_unit());
  KORVANE_TRY(MaybeUnit denominator, node.right().infer_unit());
  if (!denominator) return numerator;
  KORVANE_TRY(RationalUnit quotient, exact_quotient(numerator ? *numerator : RationalUnit(), *denominator));
  return MaybeUnit(std::move(quotient));
}

// A power's exponent is never inferred itself: only a Number exponent gives a unit.
Result<MaybeUnit> infer_power(const Node& node) {
  KORVANE_TRY(MaybeUnit base, node.left().infer_unit());
  if (!base) return MaybeUnit();
  const Node& exponent = node.right();
  if (!exponent.is(NodeKind::Number)) {
    if (base->is_dimensionless()) return MaybeUnit();  // like exp of a number: no unit
    return std::unexpected(error::NonConstantExponent{"Cannot raise a dimensioned quantity to a non-constant power"});
  }
  const std::optional<Fraction> power = fraction_from_double(exponent.value());
  if (!power) {
    if (!base->is_dimensionless())
      return std::unexpected(KorvaneError::generic(fmt::format(
          "Cannot raise a dimensioned quantity to the power {}", text::plain_number_form(exponent.value()))));
    return MaybeUnit(RationalUnit());  // the power 0/1: no dimensions, scale 1
  }
  KORVANE_TRY(RationalUnit unit, exact_power(*base, power->num, power->den));
  return MaybeUnit(std::move(unit));
}

Result<MaybeUnit> infer_equation(const Node& node) {
  KORVANE_TRY(MaybeUnit left, node.left().infer_unit());
  KORVANE_TRY(MaybeUnit right, node.right().infer_unit());
  if (!left) return right;
  if (right && !(*left == *right)) return std::unexpected(mismatch("Equation", *left, *right));
  return left;
}

}  // namespace

Result<std::optional<RationalUnit>> Node::infer_unit() const {
  switch (kind()) {
    case NodeKind::Number: return MaybeUnit(RationalUnit());
    case NodeKind::Symbol: return MaybeUnit();
    case NodeKind::Quantity: return MaybeUnit(unit());
    case NodeKind::Add:
    case NodeKind::Sub: return infer_sum(children());
    case NodeKind::Mul: return infer_product(children());
    case NodeKind::Div: return infer_quotient(*this);
    case NodeKind::Pow: return infer_power(*this);
    case NodeKind::Equation: return infer_equation(*this);
    case NodeKind::Abs:
    case NodeKind::Integral: return arg().infer_unit();
    case NodeKind::Sqrt: {
      KORVANE_TRY(MaybeUnit unit, arg().infer_unit());
      if (!unit) return MaybeUnit();
      KORVANE_TRY(RationalUnit root, exact_power(*unit, 1, 2));
      return MaybeUnit(std::move(root));
    }
    default: {
      // The transcendental functions, Sin to Exp.
      KORVANE_TRY(MaybeUnit unit, arg().infer_unit());
      if (unit && !unit->is_dimensionless())
        return std::unexpected(KorvaneError::generic("Transcendental function argument must be dimensionless"));
      return MaybeUnit();
    }
  }
}

Result<void> check_add_compat(const Node& a, const Node& b) {
  KORVANE_TRY(MaybeUnit left, a.infer_unit());
  KORVANE_TRY(MaybeUnit right, b.infer_unit());
  if (left && right && !(*left == *right)) return std::unexpected(mismatch("Add", *left, *right));
  return {};
}

}  // namespace korvane::symbolic
