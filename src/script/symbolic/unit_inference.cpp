// Unit inference: the unit of an expression from the units its Quantity nodes carry,
// with sums and equations checked for like units and function arguments for being
// dimensionless.
#include <memory>

#include <fmt/format.h>

#include "core/text/number_text.hpp"
#include "core/units/fraction.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic {
namespace {

// A known unit, or null when the unit is unknown. Units are large values, so the walk
// down the tree holds them on the heap and keeps each level's stack frame small; for
// the same reason each kind's rule, the unit arithmetic and the building of errors
// are functions of their own, kept out of line, so that a level holds one rule's
// locals and never all rules' at once.
using Unit = std::unique_ptr<const RationalUnit>;
#define KORVANE_OUT_OF_LINE [[gnu::noinline]]


KORVANE_OUT_OF_LINE KorvaneError mismatch(std::string_view op, const RationalUnit& first, const RationalUnit& second) {
  return error::IncompatibleDimensions{op, first.repr(), second.repr()};
}

Result<Unit> infer(const Node& node);

KORVANE_OUT_OF_LINE KorvaneError non_constant_exponent() {
  return error::NonConstantExponent{"Cannot raise a dimensioned quantity to a non-constant power"};
}
KORVANE_OUT_OF_LINE KorvaneError no_fraction(double exponent) {
  return KorvaneError::generic(
      fmt::format("Cannot raise a dimensioned quantity to the power {}", text::plain_number_text(exponent)));
}
KORVANE_OUT_OF_LINE KorvaneError dimensioned_argument() {
  return KorvaneError::generic("Transcendental function argument must be dimensionless");
}

KORVANE_OUT_OF_LINE Unit copy_of(const RationalUnit& unit) { return std::make_unique<const RationalUnit>(unit); }
KORVANE_OUT_OF_LINE Result<Unit> boxed(Result<RationalUnit> unit) {
  if (!unit) return std::unexpected(std::move(unit).error());
  return std::make_unique<const RationalUnit>(*std::move(unit));
}
KORVANE_OUT_OF_LINE Result<Unit> product_of(const RationalUnit& a, const RationalUnit& b) {
  return boxed(exact_product(a, b));
}
KORVANE_OUT_OF_LINE Result<Unit> quotient_of(const Unit& a, const RationalUnit& b) {
  return boxed(exact_quotient(a ? *a : RationalUnit(), b));
}
KORVANE_OUT_OF_LINE Result<Unit> power_of(const RationalUnit& unit, std::int64_t num, std::int64_t den) {
  return boxed(exact_power(unit, num, den));
}
KORVANE_OUT_OF_LINE Unit dimensionless() { return std::make_unique<const RationalUnit>(); }

// The terms in order; unknown ones skipped; every known unit must match the first.
KORVANE_OUT_OF_LINE Result<Unit> infer_sum(std::span<const Node> terms) {
  Unit reference;
  for (const Node& term : terms) {
    KORVANE_TRY(Unit unit, infer(term));
    if (!unit) continue;
    if (!reference)
      reference = std::move(unit);
    else if (!(*unit == *reference))
      return std::unexpected(mismatch("Add", *reference, *unit));
  }
  return reference;
}

KORVANE_OUT_OF_LINE Result<Unit> infer_product(std::span<const Node> factors) {
  Unit product;
  for (const Node& factor : factors) {
    KORVANE_TRY(Unit unit, infer(factor));
    if (!unit) continue;
    if (!product) {
      product = std::move(unit);
    } else {
      KORVANE_TRY(product, product_of(*product, *unit));
    }
  }
  return product;
}

KORVANE_OUT_OF_LINE Result<Unit> infer_quotient(const Node& node) {
  KORVANE_TRY(Unit numerator, infer(node.left()));
  KORVANE_TRY(Unit denominator, infer(node.right()));
  if (!denominator) return numerator;
  return quotient_of(numerator, *denominator);
}

// A power's exponent is never inferred itself: only a Number exponent gives a unit.
KORVANE_OUT_OF_LINE Result<Unit> infer_power(const Node& node) {
  KORVANE_TRY(Unit base, infer(node.left()));
  if (!base) return Unit();
  const Node& exponent = node.right();
  if (!exponent.is(NodeKind::Number)) {
    if (base->is_dimensionless()) return Unit();  // like exp of a number: no unit
    return std::unexpected(non_constant_exponent());
  }
  const std::optional<Fraction> power = fraction_from_double(exponent.value());
  if (!power) {
    if (!base->is_dimensionless()) return std::unexpected(no_fraction(exponent.value()));
    return dimensionless();  // the power 0/1: no dimensions, scale 1
  }
  return power_of(*base, power->num, power->den);
}

KORVANE_OUT_OF_LINE Result<Unit> infer_root(const Node& node) {
  KORVANE_TRY(Unit unit, infer(node.arg()));
  if (!unit) return Unit();
  return power_of(*unit, 1, 2);
}

// The transcendental functions, Sin to Exp: a dimensionless argument or none.
KORVANE_OUT_OF_LINE Result<Unit> infer_transcendental(const Node& node) {
  KORVANE_TRY(Unit unit, infer(node.arg()));
  if (unit && !unit->is_dimensionless())
    return std::unexpected(dimensioned_argument());
  return Unit();
}

KORVANE_OUT_OF_LINE Result<Unit> infer_equation(const Node& node) {
  KORVANE_TRY(Unit left, infer(node.left()));
  KORVANE_TRY(Unit right, infer(node.right()));
  if (!left) return right;
  if (right && !(*left == *right)) return std::unexpected(mismatch("Equation", *left, *right));
  return left;
}

Result<Unit> infer(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Number: return dimensionless();
    case NodeKind::Symbol: return Unit();
    case NodeKind::Quantity: return copy_of(node.unit());
    case NodeKind::Add:
    case NodeKind::Sub: return infer_sum(node.children());
    case NodeKind::Mul: return infer_product(node.children());
    case NodeKind::Div: return infer_quotient(node);
    case NodeKind::Pow: return infer_power(node);
    case NodeKind::Equation: return infer_equation(node);
    case NodeKind::Abs:
    case NodeKind::Integral: return infer(node.arg());
    case NodeKind::Sqrt: return infer_root(node);
    default: return infer_transcendental(node);
  }
}

#undef KORVANE_OUT_OF_LINE

std::optional<RationalUnit> unboxed(const Unit& unit) {
  if (!unit) return std::nullopt;
  return *unit;
}

}  // namespace

Result<std::optional<RationalUnit>> Node::infer_unit() const {
  KORVANE_TRY(Unit unit, infer(*this));
  return unboxed(unit);
}

Result<void> check_add_compat(const Node& a, const Node& b) {
  KORVANE_TRY(Unit left, infer(a));
  KORVANE_TRY(Unit right, infer(b));
  if (left && right && !(*left == *right)) return std::unexpected(mismatch("Add", *left, *right));
  return {};
}

}  // namespace korvane::symbolic
