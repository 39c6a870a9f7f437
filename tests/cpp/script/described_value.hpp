// A script value as the parts a script can see of it, for the tests that hold a fast path
// of plain numbers against the general rules: the kind, the mean's bits, whether it is
// exact, the unit and the display, or the error's text.
#pragma once

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <string>

#include "script/interpreter/value.hpp"

namespace korvane::script::test_support {

inline std::string described(const Result<KvnValue>& value) {
  if (!value) return "error: " + value.error().display();
  if (value->is(ValueKind::Number)) {
    return fmt::format("Number {:#x} '{}'", std::bit_cast<std::uint64_t>(value->as_number()), value->display());
  }
  if (!value->is(ValueKind::Quantity)) return fmt::format("{} '{}'", value->type_name(), value->display());
  const Quantity& quantity = value->as_quantity();
  return fmt::format("Quantity {:#x} exact {} unit '{}' '{}'", std::bit_cast<std::uint64_t>(quantity.mean()),
                     quantity.value().is_exact(), quantity.unit().repr(), value->display());
}

inline std::string described(const Result<Quantity>& quantity) {
  if (!quantity) return "error: " + quantity.error().display();
  return described(KvnValue::quantity(*quantity));
}

// The exact dimensionless quantity of `value`: a plain literal's value.
inline Quantity plain_quantity(double value) { return Quantity(UncertaintyValue::exact(value), RationalUnit()); }

}  // namespace korvane::script::test_support
