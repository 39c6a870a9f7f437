// Magnitudes of the numeric arguments of the core built-ins (a Number, or a Quantity's
// mean times its unit's scale), and the pairs of them that min, max and the comparisons
// order: on the absolute scale (the unit's offset added) when both sides share a
// dimension list that is not empty, so 0 degC and 273.15 K stand at one place.
#pragma once

#include <utility>

#include "core/error.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

inline bool is_numeric(const KvnValue& value) { return value.is(ValueKind::Number) || value.is(ValueKind::Quantity); }

// A numeric value's magnitude, offset not added.
inline double scaled_magnitude(const KvnValue& value) {
  if (value.is(ValueKind::Number)) return value.as_number();
  const Quantity& q = value.as_quantity();
  return q.mean() * q.unit().scale();
}

// The scale of a numeric value's unit; 1 for a Number.
inline double unit_scale(const KvnValue& value) {
  return value.is(ValueKind::Number) ? 1.0 : value.as_quantity().unit().scale();
}

// A Quantity with a unit of its own, not the plain dimensionless unit of literals.
inline bool has_own_unit(const KvnValue& value) {
  if (!value.is(ValueKind::Quantity)) return false;
  const RationalUnit& unit = value.as_quantity().unit();
  return !unit.is_dimensionless() || unit.scale() != 1.0 || unit.offset() != 0.0 || unit.display_name().has_value();
}

inline bool is_dimensionless(const KvnValue& value) {
  return value.is(ValueKind::Number) || value.as_quantity().unit().is_dimensionless();
}

// Whether two numeric values have the same dimension list, and it is not empty.
inline bool share_dimensions(const KvnValue& a, const KvnValue& b) {
  return a.is(ValueKind::Quantity) && b.is(ValueKind::Quantity) && !a.as_quantity().unit().is_dimensionless() &&
         a.as_quantity().unit().dimensions() == b.as_quantity().unit().dimensions();
}

// The magnitudes of two numeric values, with the offsets when they share dimensions.
inline std::pair<double, double> ordering_magnitudes(const KvnValue& a, const KvnValue& b) {
  if (share_dimensions(a, b)) {
    return {scaled_magnitude(a) + a.as_quantity().unit().offset(), scaled_magnitude(b) + b.as_quantity().unit().offset()};
  }
  return {scaled_magnitude(a), scaled_magnitude(b)};
}

// The magnitudes of two numeric values that a comparison may set side by side: equal
// dimension lists, or a dimensionless side whose mean is exactly zero (a plain zero
// compares with any unit); else UnitMismatch, a's unit text expected, b's actual.
inline Result<std::pair<double, double>> comparable(const KvnValue& a, const KvnValue& b) {
  const auto dimensionless_zero = [](const KvnValue& v) {
    if (v.is(ValueKind::Number)) return v.as_number() == 0.0;
    return v.as_quantity().unit().is_dimensionless() && v.as_quantity().mean() == 0.0;
  };
  const bool same = is_dimensionless(a) ? is_dimensionless(b)
                                        : !is_dimensionless(b) && a.as_quantity().unit().dimensions() ==
                                                                      b.as_quantity().unit().dimensions();
  if (!same && !dimensionless_zero(a) && !dimensionless_zero(b)) {
    const auto unit_text = [](const KvnValue& v) {
      return v.is(ValueKind::Number) ? std::string() : v.as_quantity().unit().repr();
    };
    return std::unexpected(KorvaneError(error::UnitMismatch{unit_text(a), unit_text(b)}));
  }
  return ordering_magnitudes(a, b);
}

// One end of a range (linspace's stop, an integral's upper bound) converted into
// `unit`, the unit of the other end, which it is read in; of another dimension
// UnitMismatch, `unit` expected and the end's own unit actual.
inline Result<Quantity> converted_end(const Quantity& end, const RationalUnit& unit) {
  if (end.unit().dimensions() != unit.dimensions()) {
    return std::unexpected(KorvaneError(error::UnitMismatch{unit.repr(), end.unit().repr()}));
  }
  return end.convert_to(unit);
}

}  // namespace korvane::script
