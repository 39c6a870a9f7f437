// Python operands of quantity arithmetic as a value and a unit: a Quantity gives its
// own, anything float() accepts an exact dimensionless value, any other object a
// dimensionless value held by the tensor backend. Coercion never fails on its own.
#pragma once

#include <optional>
#include <utility>

#include "core/uncertainty/value.hpp"
#include "core/units/rational.hpp"
#include "python/binding/class_def.hpp"
#include "python/quantity.hpp"

namespace korvane::python {

// The dimensionless unit that numbers and other objects carry.
const RationalUnit& dimensionless_unit();

// The value of an operand that is not a Quantity: the exact value of anything float()
// accepts (its exception discarded otherwise), else a tensor-backed value holding the
// object itself with the spread 0.0. nullopt with the exception set only when Python
// fails (memory).
std::optional<UncertaintyValue> coerce_value(PyObject* object);

// Runs body(value, unit) on the operand: a Quantity's own value and unit read in place
// under a shared borrow (nothing is copied), any other object's coerced value with the
// dimensionless unit. An empty Ref with the exception set when Python fails.
template <class Body>
Ref to_backend(PyObject* object, Body&& body) {
  const int is_quantity = instance_check<Quantity>(object);
  if (is_quantity < 0) return error_set();
  if (is_quantity == 1) {
    auto* instance = instance_of<Quantity>(object);
    SharedBorrow borrow;
    if (!borrow.take(instance->borrow)) return error_set();
    return body(instance->value.value(), instance->value.unit());
  }
  std::optional<UncertaintyValue> value = coerce_value(object);
  if (!value) return error_set();
  return body(*value, dimensionless_unit());
}

// The same operation under the name the sums use.
template <class Body>
Ref extract_value_and_unit(PyObject* object, Body&& body) {
  return to_backend(object, std::forward<Body>(body));
}

}  // namespace korvane::python
