// Operand coercion for quantity arithmetic.
#include "python/operands.hpp"

#include <memory>

#include "core/quantity/quantity.hpp"
#include "python/binding/class_def.hpp"
#include "python/binding/convert.hpp"
#include "python/quantity.hpp"
#include "python/tensor_backend.hpp"

namespace korvane::python {

const RationalUnit& dimensionless_unit() {
  static const RationalUnit unit;
  return unit;
}

bool QuantityOperand::read(PyObject* object) {
  const int is_quantity = instance_check<Quantity>(object);
  if (is_quantity < 0) return false;
  if (is_quantity == 1) {
    auto* instance = instance_of<Quantity>(object);
    if (!borrow_.take(instance->borrow)) return false;
    value_ = &instance->value.value();
    unit_ = &instance->value.unit();
    return true;
  }
  unit_ = &dimensionless_unit();
  const double number = PyFloat_AsDouble(object);
  if (number != -1.0 || !PyErr_Occurred()) {
    coerced_.emplace(UncertaintyValue::exact(number));
  } else {
    PyErr_Clear();
    Ref spread = to_py(0.0);
    if (!spread) return false;
    coerced_.emplace(BackendBox(std::make_unique<TensorBackend>(Ref::borrow(object), std::move(spread))));
  }
  value_ = &*coerced_;
  return true;
}

std::optional<OperandPair> to_backend(PyObject* object) {
  QuantityOperand operand;
  if (!operand.read(object)) return std::nullopt;
  return OperandPair{operand.value(), operand.unit()};
}

std::optional<OperandPair> extract_value_and_unit(PyObject* object) { return to_backend(object); }

}  // namespace korvane::python
