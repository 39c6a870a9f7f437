// Python operands of quantity arithmetic as a value and a unit: a Quantity gives its
// own, a number an exact dimensionless value, any other object a dimensionless value
// held by the tensor backend.
#pragma once

#include <optional>

#include "core/uncertainty/value.hpp"
#include "core/units/rational.hpp"
#include "python/binding/class_def.hpp"
#include "python/quantity.hpp"

namespace korvane::python {

struct OperandPair {
  UncertaintyValue value;
  RationalUnit unit;
};

// The operand as an owned pair: a copy of a Quantity's value and unit; the exact value
// of anything float() accepts, dimensionless; otherwise a tensor-backed value holding
// the object itself with the spread 0.0, dimensionless. Coercion has no failure of its
// own: nullopt means Python failed (memory), with the exception set.
std::optional<OperandPair> to_backend(PyObject* object);
// The same operation under the name the sums use.
std::optional<OperandPair> extract_value_and_unit(PyObject* object);

// The dimensionless unit that numbers and other objects carry.
const RationalUnit& dimensionless_unit();

// The value of an operand that is not a Quantity: the exact value of anything float()
// accepts, else a tensor-backed value holding the object with the spread 0.0. nullopt
// with the exception set only when Python fails (memory).
std::optional<UncertaintyValue> coerce_value(PyObject* object);

// Runs body(value, unit) on the operand read in place: a Quantity's own value and unit
// under a shared borrow (nothing copied), any other object's coerced value with the
// dimensionless unit. An empty Ref with the exception set when Python fails.
template <class Body>
Ref with_operand(PyObject* object, Body&& body) {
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

}  // namespace korvane::python
