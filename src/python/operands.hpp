// Python operands of quantity arithmetic as a value and a unit: a Quantity gives its
// own, a number an exact dimensionless value, any other object a dimensionless value
// held by the tensor backend.
#pragma once

#include <optional>

#include "core/uncertainty/value.hpp"
#include "core/units/rational.hpp"
#include "python/binding/borrow.hpp"
#include "python/binding/python.hpp"

namespace korvane::python {

struct OperandPair {
  UncertaintyValue value;
  RationalUnit unit;
};

// An operand read in place: a Quantity's own value and unit under a shared borrow, or
// the coerced value of any other object with the dimensionless unit. Nothing is copied
// for a Quantity.
class QuantityOperand {
 public:
  // False with the exception set only when Python fails (a borrow conflict, memory).
  bool read(PyObject* object);

  const UncertaintyValue& value() const { return *value_; }
  const RationalUnit& unit() const { return *unit_; }

 private:
  const UncertaintyValue* value_ = nullptr;
  const RationalUnit* unit_ = nullptr;
  std::optional<UncertaintyValue> coerced_;
  SharedBorrow borrow_;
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

}  // namespace korvane::python
