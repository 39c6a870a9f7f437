// Ranges (their one maker and its checks) and unit conversion of values.
#include "script/interpreter/ranges.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "core/thread/stack.hpp"
#include "core/units/relations.hpp"
#include "script/ast/source_text.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/unit_text.hpp"
#include "script/interpreter/value_nesting.hpp"

namespace korvane::script {

// Fails when depth passes kMaxValueNesting or when thread::stack_left reports too little stack;
// recursive walks over values call it before going one level deeper, so a deep value gives an
// error instead of a deeper call.
Result<void> check_value_nesting(std::size_t depth) {
  if (depth > kMaxValueNesting) {
    return std::unexpected(KorvaneError::generic(fmt::format("Values nest deeper than {} levels", kMaxValueNesting)));
  }
  if (!thread::stack_left()) return std::unexpected(KorvaneError::generic("Values nest too deep for the thread's stack"));
  return {};
}

namespace {

// A range end as a quantity: a Number as the exact dimensionless quantity.
std::optional<Quantity> end_quantity(const KvnValue& end) {
  // A Number end becomes an exact quantity in the dimensionless unit, so both ends go through the
  // same quantity checks; any other kind yields no value, and make_range refuses it.
  if (end.is(ValueKind::Number)) return Quantity(UncertaintyValue::exact(end.as_number()), RationalUnit());
  if (end.is(ValueKind::Quantity)) return end.as_quantity();
  return std::nullopt;
}

// Where a value lies on its dimension's absolute scale (°C and K alike in kelvin).
double absolute_magnitude(const Quantity& q) { return q.mean() * q.unit().scale() + q.unit().offset(); }

}  // namespace

// Reconciles the units of the two ends, orders them on the absolute scale, then keeps each end in
// its given form where it can.
Result<KvnValue> make_range(KvnValue start, KvnValue end) {
  std::optional<Quantity> low = end_quantity(start);
  std::optional<Quantity> high = end_quantity(end);
  if (!low || !high) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("A range runs between two magnitudes, and `{} .. {}` has something else on at least one side",
                    start.display(), end.display())));
  }
  // Two dimensionless ends need no reconciling, and a dimensionless end takes the other end's
  // unit. Two dimensioned ends need the same dimensions but not the same unit, so `1 km .. 5 m`
  // passes here and is then refused by the order test, since 1000 m is not below 5 m.
  const bool low_has_dimensions = !low->unit().is_dimensionless();
  const bool high_has_dimensions = !high->unit().is_dimensionless();
  if (!low_has_dimensions && high_has_dimensions) {
    low = low->with_unit(high->unit());
  } else if (low_has_dimensions && !high_has_dimensions) {
    high = high->with_unit(low->unit());
  } else if (low_has_dimensions && !same_dimensions(low->unit(), high->unit())) {
    return std::unexpected(error::IncompatibleDimensions{"range", low->unit().repr(), high->unit().repr()});
  }
  const double from = absolute_magnitude(*low);
  const double to = absolute_magnitude(*high);
  // NaN compares false with everything, so it is caught here with its own message before the order
  // test could report it as out of order.
  if (std::isnan(from) || std::isnan(to)) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("A range needs two magnitudes that can be ordered, and `{} .. {}` has one that cannot",
                    low->to_string_with_precision(), high->to_string_with_precision())));
  }
  // Written as !(from < to) so equal ends fail too: `3 .. 3` is refused, and so is `0 °C .. 10 K`,
  // because 273.15 K is not below 10 K.
  if (!(from < to)) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("A range runs from its minimum to its maximum: `{}` is not below `{}`",
                    low->to_string_with_precision(), high->to_string_with_precision())));
  }
  // An end given as a Number that stays dimensionless is returned as that Number; any other end is
  // stored as its reconciled quantity, so a bare number beside a dimensioned end comes back as a
  // quantity.
  auto kept = [](KvnValue given, Quantity reconciled) {
    if (given.is(ValueKind::Number) && reconciled.unit().is_dimensionless()) return given;
    return KvnValue::quantity(std::move(reconciled));
  };
  return KvnValue::range(kept(std::move(start), std::move(*low)), kept(std::move(end), std::move(*high)));
}

namespace {

// A failing convert_to fails the whole value. A range is rebuilt through make_range, so its unit
// and order checks run again on the converted ends.
Result<KvnValue> convert_at(const KvnValue& value, const RationalUnit& unit, std::size_t depth) {
  switch (value.kind()) {
    case ValueKind::Quantity: {
      KORVANE_TRY(Quantity converted, value.as_quantity().convert_to(unit));
      return KvnValue::quantity(std::move(converted));
    }
    case ValueKind::Vector: {
      KORVANE_CHECK(check_value_nesting(depth + 1));
      std::vector<KvnValue> items;
      items.reserve(value.as_vector().size());
      for (const KvnValue& item : value.as_vector()) {
        KORVANE_TRY(KvnValue converted, convert_at(item, unit, depth + 1));
        items.push_back(std::move(converted));
      }
      return KvnValue::vector(std::move(items));
    }
    case ValueKind::Range: {
      const RangeValue& range = value.as_range();
      KORVANE_TRY(KvnValue start, convert_at(range.start, unit, depth + 1));
      KORVANE_TRY(KvnValue end, convert_at(range.end, unit, depth + 1));
      return make_range(std::move(start), std::move(end));
    }
    default:
      return value;  // a Number, and every kind without a unit, stays as it is
  }
}

}  // namespace

Result<KvnValue> KvnInterpreter::convert_value_to_unit(KvnValue value, const RationalUnit& unit) {
  return convert_at(value, unit, 0);
}

// The target is rendered as unit text and passed through strip_unit_comment; when nothing is left,
// the value comes back unchanged, and otherwise the text must resolve to a unit before any
// conversion.
Result<KvnValue> convert_to_unit_text(KvnValue value, const ast::Expr& target) {
  const std::string text = ast::expr_to_unit_string(target);
  const std::string_view unit_text = strip_unit_comment(text);
  if (unit_text.empty()) return value;
  KORVANE_TRY(const RationalUnit unit, resolve_unit_text(unit_text));
  return KvnInterpreter::convert_value_to_unit(std::move(value), unit);
}

}  // namespace korvane::script
