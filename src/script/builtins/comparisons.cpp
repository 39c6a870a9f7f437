// The fourteen comparison names: numbers and quantities by magnitude with a unit check,
// strings by their bytes, booleans by == and != only, and a quantity against a sigma
// bound. The orderings compare the magnitudes exactly; equality with 1e-9 and
// approximate equality with 1e-3, both taken in the smaller unit scale of the two
// operands when they have dimensions; magnitudes exactly equal (two like infinities
// among them) are equal before any tolerance.
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "script/builtins/core_functions.hpp"
#include "script/builtins/magnitude.hpp"
#include "script/builtins/relations.hpp"
#include "script/interpreter/plain_arithmetic.hpp"

namespace korvane::script {

namespace {

// The spread a sigma bound assumes for an exact quantity.
constexpr double kDefaultSpread = 0.05;

// The unit scale a tolerance is taken in: the smaller of the two operands' (a Number's
// is 1), or 1 when both are dimensionless.
double tolerance_scale(const KvnValue& a, const KvnValue& b) {
  if (is_dimensionless(a) && is_dimensionless(b)) return 1.0;
  return std::fmin(unit_scale(a), unit_scale(b));
}

KorvaneError cannot_compare(std::string_view first, std::string_view second, std::string_view op) {
  return KorvaneError::generic(fmt::format("cannot compare {} and {} with {}", first, second, op));
}

// == and != with a Bool on either side: the answer for two Bools, an error for a Bool
// against anything else or alone; nothing when no Bool takes part.
std::optional<Result<KvnValue>> bool_equality(std::span<const KvnValue> args, std::string_view op, bool want_equal) {
  if (args.empty()) return std::nullopt;
  if (args.size() == 1) {
    if (!args[0].is(ValueKind::Bool)) return std::nullopt;
    return std::unexpected(cannot_compare("Bool", "a missing argument", op));
  }
  const bool first = args[0].is(ValueKind::Bool);
  const bool second = args[1].is(ValueKind::Bool);
  if (first && second) return KvnValue::boolean((args[0].as_bool() == args[1].as_bool()) == want_equal);
  if (first || second) return std::unexpected(cannot_compare(args[0].type_name(), args[1].type_name(), op));
  return std::nullopt;
}

// Whether quantity p lies within k spreads of the bound's quantity c (p's own spread, or
// 0.05 when it has none, taken in p's unit scale).
Result<bool> within_sigma_bound(const KvnValue& p, const SigmaBoundValue& bound, bool bound_first) {
  const Quantity& quantity = p.as_quantity();
  const double spread = quantity.std_dev() > 0 ? quantity.std_dev() : kDefaultSpread;
  const KvnValue c = KvnValue::quantity(bound.quantity);
  KORVANE_TRY(const auto magnitudes, bound_first ? comparable(c, p) : comparable(p, c));
  return bound.k * spread * quantity.unit().scale() >= std::fabs(magnitudes.first - magnitudes.second);
}

// == (`want_equal`) and !=: != is the negation of == wherever == answers two arguments.
// Plain numbers are their own magnitudes, dimensionless with the tolerance unscaled.
BuiltinOutcome equality(std::span<const KvnValue> args, bool want_equal) {
  if (double x = 0.0, y = 0.0; args.size() >= 2 && plain_operand(args[0], x) && plain_operand(args[1], y)) {
    return KvnValue::boolean(relation_holds(want_equal ? Relation::Equal : Relation::NotEqual, x, y, 1.0));
  }
  const std::string_view op = want_equal ? "==" : "!=";
  if (std::optional<Result<KvnValue>> answer = bool_equality(args, op, want_equal)) return std::move(*answer);
  if (args.size() < 2) return KvnValue::boolean(false);
  const KvnValue& a = args[0];
  const KvnValue& b = args[1];
  if (a.is(ValueKind::SigmaBound) && b.is(ValueKind::Quantity)) {
    KORVANE_TRY(const bool within, within_sigma_bound(b, a.as_sigma_bound(), true));
    return KvnValue::boolean(within == want_equal);
  }
  if (a.is(ValueKind::Quantity) && b.is(ValueKind::SigmaBound)) {
    KORVANE_TRY(const bool within, within_sigma_bound(a, b.as_sigma_bound(), false));
    return KvnValue::boolean(within == want_equal);
  }
  if (is_numeric(a) && is_numeric(b)) {
    KORVANE_TRY(const auto magnitudes, comparable(a, b));
    const Relation relation = want_equal ? Relation::Equal : Relation::NotEqual;
    return KvnValue::boolean(relation_holds(relation, magnitudes.first, magnitudes.second, tolerance_scale(a, b)));
  }
  if (a.is(ValueKind::String) && b.is(ValueKind::String)) {
    return KvnValue::boolean((a.as_string() == b.as_string()) == want_equal);
  }
  if (a.kind() != b.kind()) return KvnValue::boolean(!want_equal);
  return cannot_compare(a.type_name(), b.type_name(), op);
}

// The orderings and approximate equality: numbers and quantities by magnitude (the
// orderings exactly), strings by their bytes; false for fewer than two arguments and for
// every other pairing. Plain numbers are their own magnitudes, dimensionless with the
// tolerance unscaled.
BuiltinOutcome compare(std::span<const KvnValue> args, Relation relation) {
  if (args.size() < 2) return KvnValue::boolean(false);
  const KvnValue& a = args[0];
  const KvnValue& b = args[1];
  if (double x = 0.0, y = 0.0; plain_operand(a, x) && plain_operand(b, y)) {
    return KvnValue::boolean(relation_holds(relation, x, y, 1.0));
  }
  if (a.is(ValueKind::String) && b.is(ValueKind::String)) {
    const int order = a.as_string().compare(b.as_string());
    switch (relation) {
      case Relation::Greater: return KvnValue::boolean(order > 0);
      case Relation::Less: return KvnValue::boolean(order < 0);
      case Relation::GreaterEqual: return KvnValue::boolean(order >= 0);
      case Relation::LessEqual: return KvnValue::boolean(order <= 0);
      case Relation::Equal:
      case Relation::Approx: return KvnValue::boolean(order == 0);
      case Relation::NotEqual: return KvnValue::boolean(order != 0);
    }
  }
  if (!is_numeric(a) || !is_numeric(b)) {
    // Approximate equality refuses what equality refuses: two values of one kind that
    // have no single magnitude (vectors, matrices, functions, ...).
    const bool refused_by_equality = a.kind() == b.kind() && !a.is(ValueKind::Bool);
    if (relation == Relation::Approx && refused_by_equality) return cannot_compare(a.type_name(), b.type_name(), "≈");
    return KvnValue::boolean(false);
  }
  KORVANE_TRY(const auto magnitudes, comparable(a, b));
  return KvnValue::boolean(relation_holds(relation, magnitudes.first, magnitudes.second, tolerance_scale(a, b)));
}

}  // namespace

BuiltinOutcome builtin_greater(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return compare(args, Relation::Greater);
}
BuiltinOutcome builtin_less(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return compare(args, Relation::Less);
}
BuiltinOutcome builtin_greater_equal(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return compare(args, Relation::GreaterEqual);
}
BuiltinOutcome builtin_less_equal(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return compare(args, Relation::LessEqual);
}
BuiltinOutcome builtin_approx(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return compare(args, Relation::Approx);
}
BuiltinOutcome builtin_equal(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return equality(args, true);
}
BuiltinOutcome builtin_not_equal(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return equality(args, false);
}

}  // namespace korvane::script
